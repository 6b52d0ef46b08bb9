# SPDX-License-Identifier: GPL-3.0-or-later
# Runs turnstile-report on the fixture's three stations and compares its output byte for byte.
# -DTOOL -DFORMAT=csv|json -DFIXTURE=folder -DGOLDEN=file -DWORK=scratch folder
file(MAKE_DIRECTORY ${WORK})
set(got ${WORK}/report.${FORMAT})
execute_process(COMMAND ${TOOL} --${FORMAT} station-a.log station-b.log station-c.log
                WORKING_DIRECTORY ${FIXTURE} RESULT_VARIABLE status OUTPUT_FILE ${got}
                ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "exit ${status}: ${err}")
endif()
if(NOT err STREQUAL "turnstile-report: station-c.log: 2 unreadable lines (listed in the report)\n")
  message(FATAL_ERROR "standard error: '${err}'")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${got} ${GOLDEN} RESULT_VARIABLE differ)
if(differ)
  file(READ ${got} text)
  message(FATAL_ERROR "the ${FORMAT} report differs from ${GOLDEN}; it was:\n${text}")
endif()
