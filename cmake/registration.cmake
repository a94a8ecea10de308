# What the DLL's self-registration writes, captured at build time for the installer packages:
# registration_capture runs the built DLL's DllRegisterServer with HKEY_CLASSES_ROOT redirected
# and writes the keys and values down; registration_wix (run by scripts/package) makes WiX rows
# of them. The packages thus register exactly what regsvr32 would.
set(QUON_REGISTRATION_ROWS ${QUON_GENERATED}/registration.rows)

add_executable(registration_capture tools/registration_capture.cpp)
target_include_directories(registration_capture PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(registration_capture PRIVATE advapi32)
target_link_options(registration_capture PRIVATE -municode)
add_custom_command(OUTPUT ${QUON_REGISTRATION_ROWS}
  COMMAND registration_capture $<TARGET_FILE:QuonObjects> ${QUON_REGISTRATION_ROWS}
  DEPENDS registration_capture QuonObjects VERBATIM)
add_custom_target(QuonRegistrationRows ALL DEPENDS ${QUON_REGISTRATION_ROWS})

add_executable(registration_wix tools/registration_wix.cpp)
target_link_options(registration_wix PRIVATE -municode)
