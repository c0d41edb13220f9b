# Installs the build into a temporary prefix, checks what lands where, runs the
# installed binary, and removes the prefix again whatever the outcome.
#
#   cmake -DBUILD_DIR=<build> -DPREFIX=<scratch prefix> -DBUILT_BINARY=<build/tunedrg>
#         -DDEMO_DATA=<build/demo/demo.dat> [-DCONFIG=<config>] -P install_test.cmake

foreach(required BUILD_DIR PREFIX BUILT_BINARY DEMO_DATA)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "install_test.cmake needs -D${required}=...")
  endif()
endforeach()

# A prefix of its own per run, so that a parallel or aborted run cannot disturb this one.
string(RANDOM LENGTH 8 suffix)
set(prefix "${PREFIX}-${suffix}")

# cmake --install writes its manifest into the build tree; put back what was there
# (a real install's manifest), or nothing.
set(manifest "${BUILD_DIR}/install_manifest.txt")
set(had_manifest FALSE)
if(EXISTS "${manifest}")
  set(had_manifest TRUE)
  file(READ "${manifest}" saved_manifest)
endif()

function(clean_up)
  file(REMOVE_RECURSE "${prefix}")
  if(had_manifest)
    file(WRITE "${manifest}" "${saved_manifest}")
  else()
    file(REMOVE "${manifest}")
  endif()
endfunction()

function(fail why)
  clean_up()
  message(FATAL_ERROR "${why}")
endfunction()

set(config_arguments)
if(CONFIG)
  set(config_arguments --config "${CONFIG}")
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" ${config_arguments}
  RESULT_VARIABLE install_result OUTPUT_VARIABLE install_output ERROR_VARIABLE install_output)
if(NOT install_result EQUAL 0)
  fail("cmake --install failed (${install_result}):\n${install_output}")
endif()

set(binary "${prefix}/bin/tunedrg")
set(manual "${prefix}/share/man/man1/tunedrg.1")
if(NOT EXISTS "${binary}")
  fail("no binary at ${binary}:\n${install_output}")
endif()
if(NOT EXISTS "${manual}")
  fail("no manual page at ${manual}:\n${install_output}")
endif()
file(READ "${CMAKE_CURRENT_LIST_DIR}/../tunedrg.1" shipped_manual)
file(READ "${manual}" installed_manual)
if(NOT shipped_manual STREQUAL installed_manual)
  fail("the installed manual page differs from tunedrg.1")
endif()

# The page formats without a warning where groff is installed (man runs it).
find_program(GROFF groff)
if(GROFF)
  execute_process(COMMAND "${GROFF}" -k -t -man -Tutf8 -ww -z "${manual}"
    RESULT_VARIABLE groff_result OUTPUT_VARIABLE groff_output ERROR_VARIABLE groff_output)
  if(NOT groff_result EQUAL 0 OR NOT groff_output STREQUAL "")
    fail("groff finds fault with the manual page:\n${groff_output}")
  endif()
else()
  message(STATUS "groff not installed: the manual page was not formatted")
endif()

# The installed binary runs on its own, away from the build tree.
execute_process(COMMAND "${binary}" --help
  RESULT_VARIABLE help_result OUTPUT_VARIABLE help_output ERROR_VARIABLE help_errors)
if(NOT help_result EQUAL 0 OR NOT help_output MATCHES "^TUNEDREDGE 4\\.2 beta")
  fail("installed tunedrg --help: exit ${help_result}, output:\n${help_output}${help_errors}")
endif()
execute_process(COMMAND "${BUILT_BINARY}" --help OUTPUT_VARIABLE built_help_output)
if(NOT help_output STREQUAL built_help_output)
  fail("installed tunedrg --help wrote other lines than the built one:\n${help_output}")
endif()

# A mask that matches nothing ends with exit code 1; the directory is one of our own.
set(work "${prefix}/work")
file(MAKE_DIRECTORY "${work}")
execute_process(COMMAND "${binary}" "*.none" WORKING_DIRECTORY "${work}"
  RESULT_VARIABLE nothing_result OUTPUT_QUIET ERROR_QUIET)
if(NOT nothing_result EQUAL 1)
  fail("installed tunedrg with a mask that matches nothing exited ${nothing_result}, not 1")
endif()

# On the demo data, answered "a", the installed binary does exactly what the built
# one does: the same console output and the same copies.
function(extract_all program directory)
  file(MAKE_DIRECTORY "${directory}")
  file(WRITE "${directory}/../answers" "a\n")
  execute_process(COMMAND "${program}" "${DEMO_DATA}" WORKING_DIRECTORY "${directory}"
    INPUT_FILE "${directory}/../answers"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    fail("${program} on the demo data exited ${result}:\n${output}${errors}")
  endif()
  file(GLOB copies RELATIVE "${directory}" "${directory}/mus_*")
  list(SORT copies)
  set(digests)
  foreach(copy IN LISTS copies)
    file(SHA256 "${directory}/${copy}" digest)
    list(APPEND digests "${copy}=${digest}")
  endforeach()
  set(run_output "${output}" PARENT_SCOPE)
  set(run_copies "${digests}" PARENT_SCOPE)
endfunction()

extract_all("${BUILT_BINARY}" "${work}/built")
set(built_output "${run_output}")
set(built_copies "${run_copies}")
extract_all("${binary}" "${work}/installed")
if(NOT built_copies)
  fail("the demo data gave no copies:\n${built_output}")
endif()
if(NOT run_output STREQUAL built_output OR NOT run_copies STREQUAL built_copies)
  fail("installed and built tunedrg differ on the demo data:\n${run_output}\n---\n${built_output}")
endif()

clean_up()
message(STATUS "installed into ${prefix}, ran it, removed it")
