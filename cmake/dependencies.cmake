# The outside libraries, gathered in one target, and the interpreter that runs the data generators.

# libdeflate inflates flate-coded images that are all in memory in one call, faster than zlib's stream. Without it,
# zlib does that too: the pixels are the same.
option(KELVO_LIBDEFLATE "Inflate images in one call with libdeflate" ON)

if(WIN32 AND CMAKE_CROSSCOMPILING)
    include(platform/win32/dependencies.cmake)
endif()

find_package(Freetype REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_path(OPENJPEG_INCLUDE_DIR openjpeg.h PATH_SUFFIXES openjpeg-2.5 openjpeg-2.4 openjpeg-2.3 REQUIRED)
find_library(OPENJPEG_LIBRARY openjp2 REQUIRED)
if(KELVO_LIBDEFLATE)
    find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
    find_library(LIBDEFLATE_LIBRARY deflate REQUIRED)
endif()
find_package(Threads REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_library(kelvo-dependencies INTERFACE)
target_include_directories(kelvo-dependencies SYSTEM INTERFACE ${OPENJPEG_INCLUDE_DIR})
target_link_libraries(kelvo-dependencies INTERFACE Freetype::Freetype ZLIB::ZLIB JPEG::JPEG ${OPENJPEG_LIBRARY})
if(KELVO_LIBDEFLATE)
    target_include_directories(kelvo-dependencies SYSTEM INTERFACE ${LIBDEFLATE_INCLUDE_DIR})
    target_link_libraries(kelvo-dependencies INTERFACE ${LIBDEFLATE_LIBRARY})
endif()
