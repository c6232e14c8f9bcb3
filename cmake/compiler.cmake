# Language levels, warnings and code generation, for every target of the project.

set(CMAKE_C_STANDARD 99)
set(CMAKE_C_EXTENSIONS OFF)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
if(KELVO_WERROR)
    add_compile_options(-Werror)
endif()

# Pixels must come out the same on every target: no fused multiply-add, no x87 excess precision.
add_compile_options(-ffp-contract=off -fno-math-errno)
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "86|AMD64")
    add_compile_options(-msse2 -mfpmath=sse)
endif()
# Windows programs carry their own copy of the compiler's run-time libraries, as the DLL does.
if(WIN32)
    add_link_options(-static-libgcc $<$<LINK_LANGUAGE:CXX>:-static-libstdc++>)
endif()
# Files past 2 GB and dates past 2038 on 32-bit Linux too; on Windows, the 32-bit run-time library otherwise has a
# 32-bit time_t.
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT WIN32)
    add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
    add_compile_definitions(__MINGW_USE_VC2005_COMPAT)
endif()

if(KELVO_SANITIZERS)
    add_compile_options(-fsanitize=${KELVO_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${KELVO_SANITIZERS})
endif()

# libFuzzer steers by the first of these; fuzz/run.py reports line coverage from the others.
if(KELVO_FUZZERS)
    add_compile_options(-fsanitize=fuzzer-no-link -fprofile-instr-generate -fcoverage-mapping)
    add_link_options(-fprofile-instr-generate)
endif()
