# Debian has no Windows builds of FreeType, libjpeg or OpenJPEG. For each that CMake does not find, this compiles
# against the build machine's own headers and links an import library made for the usual name of the DLL.

set(stand_ins ${PROJECT_BINARY_DIR}/imports)

# Sets <prefix>_LIBRARY, and puts the headers, given as patterns below /usr/include, in the stand-in folder. A library
# whose functions are __stdcall on Windows names the header that declares them as `probe`: the import library must then
# know each function by its decorated name, name@bytes, which only the compiler can tell.
function(kelvo_import_dll prefix library dll names headers)
    cmake_parse_arguments(PARSE_ARGV 5 arg "" "probe" "")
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
    list(TRANSFORM symbols STRIP)
    if(arg_probe)
        kelvo_decorate_stdcall(symbols "${arg_probe}")
    endif()
    list(JOIN symbols "\n" symbols)
    file(WRITE ${stand_ins}/lib/${library}.def "LIBRARY ${dll}\nEXPORTS\n${symbols}\n")
    execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${library}.def --output-lib lib${library}.dll.a
        WORKING_DIRECTORY ${stand_ins}/lib COMMAND_ERROR_IS_FATAL ANY)
    set(${prefix}_LIBRARY ${stand_ins}/lib/lib${library}.dll.a CACHE FILEPATH "" FORCE)
endfunction()

# Replaces each name in the list <names> that the header declares by its decorated form, by compiling a function that
# takes their addresses and reading the imports that the object file asks for.
function(kelvo_decorate_stdcall names header)
    file(GLOB header ${stand_ins}/include/${header})
    list(GET header -1 header)
    file(READ ${header} declarations)
    set(probe "#include \"${header}\"\nvoid (*kelvo_probe(int i))(void)\n{\n    switch (i) {\n")
    set(index 0)
    foreach(name IN LISTS ${names})
        if(declarations MATCHES "[ *]${name}[ \t\r\n]*\\(")
            string(APPEND probe "    case ${index}: return (void (*)(void))${name};\n")
            math(EXPR index "${index} + 1")
        endif()
    endforeach()
    string(APPEND probe "    }\n    return 0;\n}\n")
    file(WRITE ${stand_ins}/probe.c "${probe}")
    get_filename_component(folder ${header} DIRECTORY)
    execute_process(COMMAND ${CMAKE_C_COMPILER} -c -I${folder} probe.c -o probe.o
        WORKING_DIRECTORY ${stand_ins} COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${CMAKE_NM} -u probe.o WORKING_DIRECTORY ${stand_ins} OUTPUT_VARIABLE imports
        COMMAND_ERROR_IS_FATAL ANY)
    set(decorated)
    foreach(name IN LISTS ${names})
        if(imports MATCHES "__imp__(${name}@[0-9]+)")
            list(APPEND decorated ${CMAKE_MATCH_1})
        else()
            list(APPEND decorated ${name})
        endif()
    endforeach()
    set(${names} ${decorated} PARENT_SCOPE)
endfunction()

kelvo_import_dll(FREETYPE freetype libfreetype-6.dll FT_ "freetype2")
kelvo_import_dll(JPEG jpeg libjpeg-62.dll jpeg_ "jpeglib.h;jerror.h;jmorecfg.h;*-linux-gnu/jconfig.h")
kelvo_import_dll(OPENJPEG openjp2 libopenjp2-7.dll opj_ "openjpeg-2.*" probe openjpeg-2.*/openjpeg.h)

list(APPEND CMAKE_FIND_ROOT_PATH ${stand_ins})
