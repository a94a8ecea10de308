# The IDL is the one source of the header, the GUID definitions and the type library. widl makes
# all three; the finisher rebuilds widl's library through ICreateTypeLib2 so that it can carry
# what widl refuses (help strings on enumeration values).
set(QUON_IDL ${CMAKE_SOURCE_DIR}/module/QuonObjects.idl)
set(QUON_WIDL_FLAGS ${QUON_WIDL_ARCH} -I/usr/include/wine/wine/windows -L${QUON_WINE_PE_DIR})
set(QUON_WIDL_TYPELIB ${QUON_GENERATED}/QuonObjects_widl.tlb)
set(QUON_TYPELIB ${QUON_GENERATED}/QuonObjects.tlb)

add_custom_command(OUTPUT ${QUON_GENERATED}/QuonObjects.h
  COMMAND ${QUON_WIDL} ${QUON_WIDL_FLAGS} -h -o ${QUON_GENERATED}/QuonObjects.h ${QUON_IDL}
  DEPENDS ${QUON_IDL} VERBATIM)
add_custom_command(OUTPUT ${QUON_GENERATED}/QuonObjects_i.c
  COMMAND ${QUON_WIDL} ${QUON_WIDL_FLAGS} -u -o ${QUON_GENERATED}/QuonObjects_i.c ${QUON_IDL}
  DEPENDS ${QUON_IDL} VERBATIM)
add_custom_command(OUTPUT ${QUON_WIDL_TYPELIB}
  COMMAND ${QUON_WIDL} ${QUON_WIDL_FLAGS} -t -o ${QUON_WIDL_TYPELIB} ${QUON_IDL}
  DEPENDS ${QUON_IDL} VERBATIM)

add_executable(typelib_finisher tools/typelib_finisher.cpp tools/typelib_copier.cpp)
target_include_directories(typelib_finisher PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(typelib_finisher PRIVATE ole32 oleaut32 uuid)
target_link_options(typelib_finisher PRIVATE -municode)
add_custom_command(OUTPUT ${QUON_TYPELIB}
  COMMAND typelib_finisher ${QUON_WIDL_TYPELIB} ${QUON_TYPELIB}
  DEPENDS typelib_finisher ${QUON_WIDL_TYPELIB} VERBATIM)

add_custom_target(QuonTypeLibrary DEPENDS
  ${QUON_GENERATED}/QuonObjects.h ${QUON_GENERATED}/QuonObjects_i.c ${QUON_TYPELIB})
