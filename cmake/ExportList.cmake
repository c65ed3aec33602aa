# SPDX-License-Identifier: MIT
# A library's exports are written once, in its module definition file (.def),
# which Windows needs for the import libraries. The ELF version script and the
# export checks are derived from it.

# The names under EXPORTS in DEF_FILE, into OUT_VAR (a ;-list).
function(kestrane_def_exports def_file out_var)
  file(STRINGS ${def_file} lines)
  set(names)
  set(in_exports FALSE)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "EXPORTS")
      set(in_exports TRUE)
    elseif(in_exports AND line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      list(APPEND names ${line})
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def_file})
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# Links TARGET (an ELF shared library) with a version script that exports the
# names of DEF_FILE and hides everything else.
function(kestrane_export_from_def target def_file)
  kestrane_def_exports(${def_file} names)
  list(JOIN names ";\n    " global)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(CONFIGURE OUTPUT ${script} CONTENT "{\n  global:\n    ${global};\n  local:\n    *;\n};\n")
  target_link_options(${target} PRIVATE -Wl,--version-script=${script})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
