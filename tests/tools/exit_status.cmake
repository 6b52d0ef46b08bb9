# SPDX-License-Identifier: GPL-3.0-or-later
# Runs turnstile-script as a person would and checks its exit status and standard error.
# -DTOOL=path of turnstile-script -DWORK=a scratch folder
file(MAKE_DIRECTORY ${WORK})

function(run_script name script expected_status stderr_must stderr_must_not)
  file(WRITE ${WORK}/${name}.tss "${script}")
  execute_process(COMMAND ${TOOL} ${WORK}/${name}.tss
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL expected_status)
    message(FATAL_ERROR "${name}: exit ${status}, expected ${expected_status}\n${err}")
  endif()
  if(stderr_must AND NOT err MATCHES "${stderr_must}")
    message(FATAL_ERROR "${name}: standard error lacks '${stderr_must}': ${err}")
  endif()
  if(stderr_must_not AND (err MATCHES "${stderr_must_not}" OR out MATCHES "${stderr_must_not}"))
    message(FATAL_ERROR "${name}: '${stderr_must_not}' shows in the output: ${out}${err}")
  endif()
endfunction()

run_script(empty "# nothing\n" 0 "" "")
run_script(offline "clock 01-02-1995 08:00:00\nwait 1\npoweroff\n" 0 "" "")
run_script(syntax "start\n\nlaunch\n" 2 "line 3: " "")
run_script(masked [=[
write \windows\data.dat "1,\"\\LOG.TXT\",10,\"\"\r\n1\r\n\"ann\",\"\",\"00:00@24:00\"\r\n"
start
type turnstile.password "hunter2"
dump turnstile
type turnstile.Label3 "hunter2"
]=] 2 "line 5: " "hunter2")
run_script(twice "start\npoweroff\nstart\nstart\n" 2 "line 4: " "")

# A folder named as the script is refused, not read.
execute_process(COMMAND ${TOOL} ${WORK} RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 2 OR NOT err MATCHES "^turnstile-script: cannot read .*: Is a directory\n$")
  message(FATAL_ERROR "a folder as the script: exit ${status}: ${err}")
endif()

# Standard input when no script is named, and a drive that is kept.
execute_process(COMMAND ${TOOL} --drive ${WORK}/drive
                INPUT_FILE ${WORK}/offline.tss RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "stdin: exit ${status}")
endif()
file(WRITE ${WORK}/write.tss "write \\\\Logs\\\\a.txt \"x\"\n")
execute_process(COMMAND ${TOOL} --drive ${WORK}/drive ${WORK}/write.tss RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS ${WORK}/drive/Logs/a.txt)
  message(FATAL_ERROR "--drive: exit ${status}, or the file is not on the drive")
endif()
execute_process(COMMAND ${TOOL} --bogus RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 2)
  message(FATAL_ERROR "a bad option: exit ${status}")
endif()
