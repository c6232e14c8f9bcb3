# The library is built as one object library per layer. The shared library and the tests link the same objects.

set(KELVO_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${KELVO_GENERATED_DIR})

# What code needs that includes private headers, as "runtime/memory.h", or generated ones, as "generated/NAME".
add_library(kelvo-private INTERFACE)
target_include_directories(kelvo-private INTERFACE
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/source ${PROJECT_BINARY_DIR})
target_compile_definitions(kelvo-private INTERFACE KX_BUILDING_LIBRARY)
target_link_libraries(kelvo-private INTERFACE kelvo-dependencies Threads::Threads)

# kelvo_add_layer(<name>) makes the object library kelvo-<name>. Its folders add their files with target_sources.
function(kelvo_add_layer name)
    add_library(kelvo-${name} OBJECT ${PROJECT_SOURCE_DIR}/source/support/bytes.h)
    set_target_properties(kelvo-${name} PROPERTIES LINKER_LANGUAGE CXX)
    target_link_libraries(kelvo-${name} PUBLIC kelvo-private)
    target_link_libraries(kelvo PRIVATE kelvo-${name})
    target_link_libraries(kelvo-static PRIVATE kelvo-${name})
endfunction()

# kelvo_generate(<layer> SCRIPT <script> OUTPUTS <name>... [INPUTS <path>...] [DEPENDS <file>...])
#
# Runs `python3 <script> <outputs>... <inputs>...` before the layer is compiled. The outputs go to
# KELVO_GENERATED_DIR, and those that end in .cpp become part of the layer. Scripts can import resources/codegen.py.
function(kelvo_generate layer)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "SCRIPT" "OUTPUTS;INPUTS;DEPENDS")
    list(GET arg_OUTPUTS 0 first)
    cmake_path(GET first STEM name)
    list(TRANSFORM arg_OUTPUTS PREPEND ${KELVO_GENERATED_DIR}/)
    add_custom_command(
        OUTPUT ${arg_OUTPUTS}
        COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${PROJECT_SOURCE_DIR}/resources
                ${Python3_EXECUTABLE} -B ${arg_SCRIPT} ${arg_OUTPUTS} ${arg_INPUTS}
        DEPENDS ${arg_SCRIPT} ${arg_INPUTS} ${arg_DEPENDS} ${PROJECT_SOURCE_DIR}/resources/codegen.py
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        COMMENT "Generating ${name}"
        VERBATIM)
    add_custom_target(generate-${name} DEPENDS ${arg_OUTPUTS})
    add_dependencies(kelvo-${layer} generate-${name})
    target_sources(kelvo-${layer} PRIVATE ${arg_OUTPUTS})
endfunction()
