# The type library finisher, run as the build runs it (under Wine): it writes the same bytes as
# the build did from the same widl library, and every failure exits non-zero with a message on
# stderr and leaves no final library behind, not even an earlier one.
cmake_minimum_required(VERSION 3.20)
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

function(run_finisher source target)
  execute_process(COMMAND ${emulator} "${FINISHER}" "${source}" "${target}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(rc "${rc}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# Success: same bytes as the build's library, nothing on stderr.
run_finisher("${WIDL_TYPELIB}" "${WORK_DIR}/again.tlb")
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "finisher failed on ${WIDL_TYPELIB} (${rc}): ${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${TYPELIB}" "${WORK_DIR}/again.tlb"
  RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "a second run wrote other bytes than the build's ${TYPELIB}")
endif()

# Failures: name, source, target, what stderr must say.
file(WRITE "${WORK_DIR}/text.tlb" "not a type library")
set(cases
  "missing source|${WORK_DIR}/missing.tlb|${WORK_DIR}/stale.tlb|cannot load"
  "source is no type library|${WORK_DIR}/text.tlb|${WORK_DIR}/stale.tlb|cannot load"
  "target folder missing|${WIDL_TYPELIB}|${WORK_DIR}/no/such/folder/out.tlb|SaveAllChanges failed")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 source)
  list(GET fields 2 target)
  list(GET fields 3 expected)
  file(WRITE "${WORK_DIR}/stale.tlb" "left from an earlier build")
  run_finisher("${source}" "${target}")
  if(rc EQUAL 0)
    message(FATAL_ERROR "${name}: the finisher succeeded")
  endif()
  if(NOT err MATCHES "${expected}")
    message(FATAL_ERROR "${name}: stderr does not say '${expected}': ${err}")
  endif()
  if(EXISTS "${target}")
    message(FATAL_ERROR "${name}: ${target} was left behind")
  endif()
  message(STATUS "${name}: exit ${rc}, ${err}")
endforeach()
