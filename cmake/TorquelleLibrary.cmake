# tq_exported_library(<target> EXPORTS <file> SOURCES ...)
# A shared library with hidden visibility whose dynamic symbol table holds
# exactly the names listed in <file> (one per line), so two libraries loaded
# in one process never bind to each other's internals.
function(tq_exported_library target)
  cmake_parse_arguments(ARG "" "EXPORTS;OUTPUT_NAME;OUTPUT_DIR" "SOURCES" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  # The list is read at configure time: an edit must re-run CMake, and a line
  # that is not a plain name must stop the build rather than drop an export.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_EXPORTS})
  file(STRINGS ${ARG_EXPORTS} lines)
  set(names "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      message(FATAL_ERROR "tq_exported_library(${target}): '${line}' in ${ARG_EXPORTS} is not an export name")
    endif()
    list(APPEND names ${line})
  endforeach()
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
  target_link_options(${target} PRIVATE "-Wl,--version-script=${script}")
  # The sanitizer runtimes are resolved from the executable, not the library.
  if(NOT TQ_SANITIZED)
    target_link_options(${target} PRIVATE "-Wl,--no-undefined")
  endif()
endfunction()
