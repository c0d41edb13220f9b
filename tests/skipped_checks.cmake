# The file of skipped checks around a test run, as ctest's setup and cleanup steps:
#
#   cmake -DFILE=<build/skipped-checks.txt> -DSTEP=reset -P skipped_checks.cmake
#       empties the file before the tests, so that no reason of an earlier run lingers;
#   cmake -DFILE=<build/skipped-checks.txt> -DSTEP=summary -P skipped_checks.cmake
#       turns the lines the tests appended (test: reason) into the summary that the
#       test command prints after ctest.
foreach(required FILE STEP)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "skipped_checks.cmake needs -D${required}=...")
  endif()
endforeach()

if(STEP STREQUAL "reset")
  file(WRITE "${FILE}" "")
elseif(STEP STREQUAL "summary")
  set(lines "")
  if(EXISTS "${FILE}")
    file(STRINGS "${FILE}" lines)
  endif()
  list(SORT lines)
  list(REMOVE_DUPLICATES lines)
  list(LENGTH lines count)
  if(count EQUAL 0)
    file(WRITE "${FILE}" "Skipped checks: none.\n")
  else()
    set(summary "Skipped checks (${count}), and why:\n")
    foreach(line IN LISTS lines)
      string(APPEND summary "  ${line}\n")
    endforeach()
    file(WRITE "${FILE}" "${summary}")
  endif()
else()
  message(FATAL_ERROR "skipped_checks.cmake: unknown STEP ${STEP}")
endif()
