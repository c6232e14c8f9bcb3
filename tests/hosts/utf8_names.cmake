# usage: cmake -DCONVERT=<kx-convert> -DFOLDER=<folder> [-DEMULATOR=<command|...>] -P utf8_names.cmake
# kx-convert draws a file whose name no single Windows code page holds into another such file: the example hosts take
# their command lines in UTF-8 on every system.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
set(name "${FOLDER}/Ω-日-😀")
file(REMOVE_RECURSE ${FOLDER})
file(WRITE "${name}.svg"
    "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><rect width='4' height='4' fill='red'/></svg>\n")
execute_process(COMMAND ${EMULATOR} ${CONVERT} "${name}.svg" "${name}-%d.png" 1 RESULT_VARIABLE failed)
if(failed OR NOT EXISTS "${name}-1.png")
    message(FATAL_ERROR "kx-convert did not draw ${name}.svg into ${name}-1.png (status ${failed})")
endif()
