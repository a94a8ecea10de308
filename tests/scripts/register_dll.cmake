# Registers the built DLL in the main prefix with the system's regsvr32.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/wine_env.cmake)
windows_path(dll "${DLL}")
execute_process(COMMAND ${QUON_WINE_ENV} ${LOADER} regsvr32 /s "${dll}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "regsvr32 ${dll} failed with ${rc}\n${out}${err}")
endif()
