# Runs one test script under cscript with the shared check helpers in front of it. cscript dies
# silently on an uncaught script error and still exits 0, so the script's own summary line must be
# the last thing it prints, and it must show that every declared check ran, none failed and no
# error was left pending. SCRIPT_ARGS, when given, is the list of the script's arguments.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/wine_env.cmake)
get_filename_component(name "${SCRIPT}" NAME)
get_filename_component(ext "${SCRIPT}" EXT)
file(READ "${PRELUDE_DIR}/check${ext}" prelude)
file(READ "${SCRIPT}" body)
set(combined "${WORK_DIR}/${name}")
file(WRITE "${combined}" "${prelude}\n${body}")
windows_path(combined_windows "${combined}")
# Wine's VBScript has no ChrW and its script host reads a script's text in the ANSI code page, so
# names that the code page cannot spell reach a script as its arguments (WScript.Arguments) when
# the test gives none of its own: Greek, CJK, and one with a character beyond the BMP.
if(NOT DEFINED SCRIPT_ARGS)
  set(SCRIPT_ARGS "Δεδομένα.bin" "数据.bin" "notes 📄.bin")
endif()
execute_process(
  COMMAND ${QUON_WINE_ENV} ${LOADER} cscript //nologo "${combined_windows}" ${SCRIPT_ARGS}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
string(STRIP "${out}" stripped)
if(stripped STREQUAL "")
  message(FATAL_ERROR "${name}: printed nothing (exit code ${rc}); a syntax error anywhere stops a "
    "script before its first line")
endif()
string(REGEX MATCH "[^\n]*$" last_line "${stripped}")
set(summary_pattern
  "^script summary: ran ([0-9]+) of (-?[0-9]+) declared checks, ([0-9]+) failures(, Err.Number (-?[0-9]+))?$")
if(NOT last_line MATCHES "${summary_pattern}")
  # The progress lines above say how far it got: the error is in what follows the last one.
  message(FATAL_ERROR "${name}: stopped before its summary line (exit code ${rc}); "
    "last line printed: '${last_line}'")
endif()
set(ran ${CMAKE_MATCH_1})
set(declared ${CMAKE_MATCH_2})
set(failures ${CMAKE_MATCH_3})
set(pending_error "${CMAKE_MATCH_5}")
if(declared LESS 1)
  message(FATAL_ERROR "${name}: declares no number of checks (Expect n / expect(n))")
endif()
if(NOT ran EQUAL declared)
  message(FATAL_ERROR "${name}: ran ${ran} of ${declared} declared checks")
endif()
if(NOT pending_error STREQUAL "" AND NOT pending_error EQUAL 0)
  message(FATAL_ERROR "${name}: ended with Err.Number ${pending_error} pending")
endif()
if(NOT failures EQUAL 0)
  message(FATAL_ERROR "${name}: ${failures} of ${ran} checks failed")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${name}: cscript exited with ${rc}")
endif()
