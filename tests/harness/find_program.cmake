# find_program(VARIABLE NAME), but a path cached by an earlier configure
# that no longer names a file, a program since removed, is looked for again.
function(registru_find_program variable name)
  if(${variable} AND NOT EXISTS "${${variable}}")
    unset(${variable} CACHE)
  endif()
  find_program(${variable} ${name})
endfunction()
