# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one scenario and compares its transcript with the expected one.
# Inputs: TOOL, SCRIPT, EXPECTED, ACTUAL (where the transcript is kept for a failure).
# A NAME.args file beside NAME.script holds options for turnstile-script, as a shell would
# split them.
string(REGEX REPLACE "\\.script$" ".args" args_file ${SCRIPT})
set(args "")
if(EXISTS ${args_file})
  file(READ ${args_file} args)
  separate_arguments(args UNIX_COMMAND "${args}")
endif()
execute_process(COMMAND ${TOOL} ${args} ${SCRIPT}
                OUTPUT_FILE ${ACTUAL}
                ERROR_VARIABLE errors
                RESULT_VARIABLE status)
if(NOT EXISTS ${EXPECTED})
  message(FATAL_ERROR "${SCRIPT}: no expected transcript ${EXPECTED}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${EXPECTED} ${ACTUAL}
                RESULT_VARIABLE differs)
if(differs OR NOT status EQUAL 0)
  set(diff "")
  if(differs)
    execute_process(COMMAND diff -u ${EXPECTED} ${ACTUAL} OUTPUT_VARIABLE diff)
  endif()
  message(FATAL_ERROR "${SCRIPT}: turnstile-script ended with ${status}\n${errors}\n${diff}")
endif()
