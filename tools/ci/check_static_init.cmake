# Fails when an object of the library, the satellites, the platform layer or
# the shared core has a dynamic initialiser (a namespace-scope object built or
# destroyed by code) outside the modules' entry files.
#
# The library starts satellites while it is being loaded, from its entry
# file's static object; a namespace-scope object of another file may not be
# built yet at that moment (on Windows this all runs inside the loader's
# attach). Module state lives in function-local statics or constant data.
#
# OBJDUMP: objdump for the build's objects; OBJECT_LIST: file naming one
# object per line; ENTRIES: comma-separated source file names whose objects
# must hold their module's load object, and are the only ones allowed one.
cmake_minimum_required(VERSION 3.25)
foreach(var OBJDUMP OBJECT_LIST ENTRIES)
  if(NOT ${var})
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()

string(REPLACE "," ";" ENTRIES "${ENTRIES}")
file(STRINGS ${OBJECT_LIST} objects)
set(offenders "")
set(entries_seen "")
foreach(object IN LISTS objects)
  if(object STREQUAL "" OR object MATCHES "\\.res$|\\.rc\\.obj$")
    continue()
  endif()
  execute_process(COMMAND ${OBJDUMP} -h ${object} RESULT_VARIABLE rc OUTPUT_VARIABLE sections ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -h ${object} failed: ${err}")
  endif()
  # ELF objects list their initialisers in .init_array, COFF ones in .ctors.
  if(NOT sections MATCHES "[ \t](\\.init_array|\\.ctors)[.0-9]*[ \t]")
    continue()
  endif()
  get_filename_component(name ${object} NAME)
  string(REGEX REPLACE "\\.(o|obj)$" "" source ${name})
  if(source IN_LIST ENTRIES)
    list(APPEND entries_seen ${source})
  else()
    list(APPEND offenders ${object})
  endif()
endforeach()

if(offenders)
  string(REPLACE ";" "\n  " list "${offenders}")
  message(FATAL_ERROR "dynamic initialisers outside the modules' entry files:\n  ${list}\n"
    "Use constexpr data or a function-local static instead of a namespace-scope object.")
endif()
foreach(entry IN LISTS ENTRIES)
  if(NOT entry IN_LIST entries_seen)
    message(FATAL_ERROR "no initialiser found in ${entry}'s object, which holds its module's load object: "
      "this check no longer sees what it looks for")
  endif()
endforeach()
list(LENGTH objects count)
message(STATUS "${count} objects: dynamic initialisers only in ${ENTRIES}")
