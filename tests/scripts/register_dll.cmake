# Registers the built DLL in the main prefix with the system's regsvr32.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/wine_env.cmake)
run_regsvr32(rc out "${DLL}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "regsvr32 ${DLL} failed with ${rc}\n${out}")
endif()
