# Debian has no Windows builds of FreeType, libjpeg or OpenJPEG. For each that CMake does not find, this compiles
# against the build machine's own headers and links an import library made for the usual name of the DLL.

set(stand_ins ${PROJECT_BINARY_DIR}/imports)

# Sets <prefix>_LIBRARY, and puts the headers, given as patterns below /usr/include, in the stand-in folder.
function(kelvo_import_dll prefix library dll names headers)
    find_library(${prefix}_LIBRARY ${library})
    if(${prefix}_LIBRARY)
        return()
    endif()
    message(STATUS "No Windows build of ${library}: importing from ${dll}")

    list(TRANSFORM headers PREPEND /usr/include/)
    file(GLOB headers ${headers})
    file(COPY ${headers} DESTINATION ${stand_ins}/include)

    # The build machine's shared library knows which functions there are.
    file(GLOB native /usr/lib/*-linux-gnu/lib${library}.so)
    list(GET native 0 native)
    execute_process(COMMAND nm --dynamic --defined-only ${native} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL " ${names}[A-Za-z0-9_]*" symbols "${symbols}")
    list(JOIN symbols "\n" symbols)
    file(WRITE ${stand_ins}/lib/${library}.def "LIBRARY ${dll}\nEXPORTS\n${symbols}\n")
    execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${library}.def --output-lib lib${library}.dll.a
        WORKING_DIRECTORY ${stand_ins}/lib COMMAND_ERROR_IS_FATAL ANY)
    set(${prefix}_LIBRARY ${stand_ins}/lib/lib${library}.dll.a CACHE FILEPATH "" FORCE)
endfunction()

kelvo_import_dll(FREETYPE freetype libfreetype-6.dll FT_ "freetype2")
kelvo_import_dll(JPEG jpeg libjpeg-62.dll jpeg_ "jpeglib.h;jerror.h;jmorecfg.h;*-linux-gnu/jconfig.h")
kelvo_import_dll(OPENJPEG openjp2 libopenjp2-7.dll opj_ "openjpeg-2.*")

list(APPEND CMAKE_FIND_ROOT_PATH ${stand_ins})
