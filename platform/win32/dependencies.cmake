# Windows builds of FreeType, libjpeg, OpenJPEG and libdeflate, made from the source packages of the build machine's
# Debian suite with this folder's toolchain file (libdeflate with its own makefile, which knows MinGW). Each is built
# once, on the first configuration, into KELVO_WIN32_DEPENDENCIES; later configurations reuse it. Delete that folder to
# build them again, say after the suite has updated a package. zlib is Debian's own Windows build
# (libz-mingw-w64-dev). `apt-get source` needs a deb-src entry, which `tools/setup.sh --ci` adds.

set(KELVO_WIN32_DEPENDENCIES ${PROJECT_BINARY_DIR}/dependencies CACHE PATH
    "Where the Windows builds of the outside libraries are made and installed")
set(KELVO_WIN32_ROOT ${KELVO_WIN32_DEPENDENCIES}/root)

# The same code generation as the library's own, so that floating-point code rounds as on 64-bit Linux.
set(kelvo_dependency_c_flags "-msse2 -mfpmath=sse -ffp-contract=off")

# Fetches the Debian source package <package> and sets, in the caller, `tree` to the folder that holds <build_file>,
# `version` to the package's version, `log` to the stem of the log files and `jobs` to the parallel jobs to build with.
macro(kelvo_fetch_dependency package build_file)
    set(sources ${KELVO_WIN32_DEPENDENCIES}/sources/${package})
    set(build ${KELVO_WIN32_DEPENDENCIES}/build/${package})
    set(log ${KELVO_WIN32_DEPENDENCIES}/${package}.log)
    file(REMOVE_RECURSE ${sources} ${build})
    file(MAKE_DIRECTORY ${sources})

    message(STATUS "Building ${package} for Windows from Debian's source package (log in ${log})")
    execute_process(COMMAND apt-get source -qq ${package} WORKING_DIRECTORY ${sources}
        OUTPUT_FILE ${log} ERROR_FILE ${log}.fetch RESULT_VARIABLE failed)
    if(failed)
        file(READ ${log}.fetch reason)
        message(FATAL_ERROR "apt-get source ${package} failed (tools/setup.sh --ci adds the deb-src entry):\n${reason}")
    endif()
    file(GLOB descriptions ${sources}/*.dsc)
    list(GET descriptions 0 description)
    cmake_path(GET description STEM LAST_ONLY version)
    file(GLOB tree LIST_DIRECTORIES true ${sources}/*/${build_file})
    list(GET tree 0 tree)
    cmake_path(GET tree PARENT_PATH tree)

    set(jobs $ENV{CMAKE_BUILD_PARALLEL_LEVEL})
    if(NOT jobs)
        set(jobs 8)
    endif()
endmacro()

# Builds the Debian source package <package> with CMake, with the options that follow it.
function(kelvo_build_dependency package)
    set(done ${KELVO_WIN32_ROOT}/.${package})
    if(EXISTS ${done})
        return()
    endif()
    kelvo_fetch_dependency(${package} CMakeLists.txt)
    set(launcher)
    if(CCACHE_PROGRAM)
        set(launcher -DCMAKE_C_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
    endif()
    foreach(step IN ITEMS configure build install)
        if(step STREQUAL "configure")
            set(command ${CMAKE_COMMAND} -S ${tree} -B ${build} -G Ninja ${launcher}
                -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/platform/win32/toolchain.cmake
                -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=${KELVO_WIN32_ROOT}
                "-DCMAKE_C_FLAGS=${kelvo_dependency_c_flags}"
                -DCMAKE_SHARED_LINKER_FLAGS=-static-libgcc ${ARGN})
        elseif(step STREQUAL "build")
            set(command ${CMAKE_COMMAND} --build ${build} --parallel ${jobs})
        else()
            set(command ${CMAKE_COMMAND} --install ${build})
        endif()
        execute_process(COMMAND ${command} OUTPUT_FILE ${log}.${step} ERROR_FILE ${log}.${step} RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "Building ${package} for Windows failed at its ${step} step: see ${log}.${step}")
        endif()
    endforeach()
    file(WRITE ${done} "${version}\n")
endfunction()

# libdeflate's own makefile makes the DLL and its import library when the compiler is MinGW's.
function(kelvo_build_libdeflate)
    set(done ${KELVO_WIN32_ROOT}/.libdeflate)
    if(EXISTS ${done})
        return()
    endif()
    kelvo_fetch_dependency(libdeflate Makefile)
    execute_process(COMMAND make -C ${tree} -j ${jobs} CC=${CMAKE_C_COMPILER} "CFLAGS=-O2 ${kelvo_dependency_c_flags}"
        LDFLAGS=-static-libgcc libdeflate.dll OUTPUT_FILE ${log}.build ERROR_FILE ${log}.build RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "Building libdeflate for Windows failed: see ${log}.build")
    endif()
    file(INSTALL ${tree}/libdeflate.h DESTINATION ${KELVO_WIN32_ROOT}/include)
    file(INSTALL ${tree}/libdeflate.lib DESTINATION ${KELVO_WIN32_ROOT}/lib)
    file(INSTALL ${tree}/libdeflate.dll DESTINATION ${KELVO_WIN32_ROOT}/bin)
    file(WRITE ${done} "${version}\n")
endfunction()

kelvo_build_dependency(freetype
    -DBUILD_SHARED_LIBS=ON -DFT_REQUIRE_ZLIB=ON
    -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON)
kelvo_build_dependency(libjpeg-turbo
    -DENABLE_SHARED=ON -DENABLE_STATIC=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF)
kelvo_build_dependency(openjpeg2
    -DBUILD_SHARED_LIBS=ON -DBUILD_STATIC_LIBS=OFF -DBUILD_CODEC=OFF -DBUILD_TESTING=OFF)
if(KELVO_LIBDEFLATE)
    kelvo_build_libdeflate()
endif()

list(APPEND CMAKE_FIND_ROOT_PATH ${KELVO_WIN32_ROOT})

# Programs run from the folder they are built in, with the DLLs they import beside them: zlib's and that of the threads
# of POSIX, which kx-threads uses, come with the compiler.
find_file(KELVO_ZLIB_DLL zlib1.dll PATHS ${CMAKE_FIND_ROOT_PATH} PATH_SUFFIXES lib bin NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_file(KELVO_PTHREAD_DLL libwinpthread-1.dll PATHS ${CMAKE_FIND_ROOT_PATH} PATH_SUFFIXES lib bin
    NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(GLOB dlls ${KELVO_WIN32_ROOT}/bin/*.dll)
file(COPY ${dlls} ${KELVO_ZLIB_DLL} ${KELVO_PTHREAD_DLL} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})

# CTest runs the programs under Wine, in a Wine prefix of the build tree's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/platform/win32/wine.sh ${PROJECT_BINARY_DIR}/wine)
