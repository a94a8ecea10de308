# A copy of the built DLL and its QuonSock.dll in a folder whose name the ANSI code page cannot
# spell (Chinese, with a single quote), registered there with the system's regsvr32 in the prefix
# given; registration/registered_copy.vbs then checks it from another folder, with no QuonSock.dll
# on the search path, and unregisters it. Whatever happens, the copy is unregistered at the end.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/wine_env.cmake)
set(folder "${WORK_DIR}/测试 it's 组件")
set(elsewhere "${WORK_DIR}/elsewhere")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${folder}" "${elsewhere}")
file(COPY "${DLL}" "${SOCK}" DESTINATION "${folder}")
set(copy "${folder}/QuonObjects.dll")

# The client runs even after a failed registration: what it finds shows what went wrong.
run_regsvr32(rc out "${copy}")
windows_path(folder_windows "${folder}")
execute_process(COMMAND ${CMAKE_COMMAND} -DLOADER=${LOADER} -DPREFIX=${PREFIX}
    -DSCRIPT=${CMAKE_CURRENT_LIST_DIR}/registration/registered_copy.vbs
    -DPRELUDE_DIR=${CMAKE_CURRENT_LIST_DIR}/lib -DWORK_DIR=${elsewhere}
    "-DSCRIPT_ARGS=${folder_windows};${TYPELIB_PLATFORM}"
    -P ${CMAKE_CURRENT_LIST_DIR}/run_script.cmake
  WORKING_DIRECTORY "${elsewhere}"
  RESULT_VARIABLE rc_client OUTPUT_VARIABLE out_client ERROR_VARIABLE err_client)
message("${out_client}${err_client}")
run_regsvr32(rc_unregister out_unregister "${copy}" /u)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "regsvr32 of the copy in ${folder} failed with ${rc}\n${out}")
endif()
if(NOT rc_client EQUAL 0)
  message(FATAL_ERROR "registration/registered_copy.vbs failed (above)")
endif()
if(NOT rc_unregister EQUAL 0)
  message(FATAL_ERROR "regsvr32 /u of the copy failed with ${rc_unregister}\n${out_unregister}")
endif()
