# SPDX-License-Identifier: MIT
# Fails unless the names that `pattern` strips from `lines` are exactly
# EXPECTED (a ;-list), in any order; `what` says whose names they are.
function(kestrane_expect_names lines pattern what)
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "${pattern}" "" name "${line}")
    list(APPEND names ${name})
  endforeach()
  list(SORT names)
  set(wanted ${EXPECTED})
  list(SORT wanted)
  if(NOT names STREQUAL wanted)
    message(FATAL_ERROR "${what}:\n  ${names}\nexpected:\n  ${wanted}")
  endif()
  message(STATUS "${what} as expected: ${names}")
endfunction()
