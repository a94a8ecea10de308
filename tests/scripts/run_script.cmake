# Runs one test script under cscript with the shared check helpers in front of it. cscript may
# die silently on a script error and still exit 0, so the script's own summary line, reporting
# no failure, must be the last thing it prints.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/wine_env.cmake)
get_filename_component(name "${SCRIPT}" NAME)
get_filename_component(ext "${SCRIPT}" EXT)
file(READ "${PRELUDE_DIR}/check${ext}" prelude)
file(READ "${SCRIPT}" body)
set(combined "${WORK_DIR}/${name}")
file(WRITE "${combined}" "${prelude}\n${body}")
windows_path(combined_windows "${combined}")
execute_process(COMMAND ${QUON_WINE_ENV} ${LOADER} cscript //nologo "${combined_windows}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
string(STRIP "${out}" stripped)
string(REGEX MATCH "[^\n]*$" last_line "${stripped}")
if(NOT last_line MATCHES "^script summary: [0-9]+ checks, 0 failures")
  message(FATAL_ERROR "${name}: no clean summary line (exit code ${rc}); last line: '${last_line}'")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${name}: cscript exited with ${rc}")
endif()
