# tq_exported_library(<target> EXPORTS <file> SOURCES ...)
# A shared library with hidden visibility whose dynamic symbol table holds
# exactly the names listed in <file> (one per line), so two libraries loaded
# in one process never bind to each other's internals.
function(tq_exported_library target)
  cmake_parse_arguments(ARG "" "EXPORTS;OUTPUT_NAME;OUTPUT_DIR" "SOURCES" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(STRINGS ${ARG_EXPORTS} names REGEX "^[A-Za-z_][A-Za-z0-9_]*$")
  set(body "{\n  global:\n")
  foreach(n ${names})
    string(APPEND body "    ${n};\n")
  endforeach()
  string(APPEND body "  local: *;\n};\n")
  file(GENERATE OUTPUT ${script} CONTENT "${body}")
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    PREFIX ""
    LINK_DEPENDS ${ARG_EXPORTS})
  if(ARG_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
  if(ARG_OUTPUT_DIR)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR})
  endif()
  target_link_options(${target} PRIVATE "-Wl,--version-script=${script}" "-Wl,--no-undefined")
endfunction()
