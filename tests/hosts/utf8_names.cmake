# usage: cmake -DCONVERT=<kx-convert> -DFIRST_PAGE=<first-page> -DFOLDER=<folder> [-DEMULATOR=<command|...>]
#        -P utf8_names.cmake
# kx-convert draws a file whose name no single Windows code page holds into another such file, and writes it as PDF for
# first-page to draw: the example hosts take their command lines in UTF-8 on every system.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
set(name "${FOLDER}/Ω-日-😀")
file(REMOVE_RECURSE ${FOLDER})
file(WRITE "${name}.svg"
    "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><rect width='4' height='4' fill='red'/></svg>\n")

# Runs a host, which has to make the file `made`.
function(run_host made)
    execute_process(COMMAND ${EMULATOR} ${ARGN} RESULT_VARIABLE failed)
    if(failed OR NOT EXISTS "${made}")
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "${command} did not make ${made} (status ${failed})")
    endif()
endfunction()

run_host("${name}-1.png" ${CONVERT} "${name}.svg" "${name}-%d.png" 1)
run_host("${name}.pdf" ${CONVERT} "${name}.svg" "${name}.pdf")
run_host("${name}-first.png" ${FIRST_PAGE} "${name}.pdf" "${name}-first.png")
