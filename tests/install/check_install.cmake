# Installs the build into a scratch prefix, then builds and runs C clients
# that find it with find_package, and checks the pkg-config file.
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN}\n${out}\n${err}")
  endif()
  message(STATUS "${out}")
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The installation finds its own satellites wherever it is put.
set(vsctl ${prefix}/bin/vsctl)
execute_process(COMMAND ${vsctl} list RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCHALL "Dummy Velospec" dummies "${out}")
list(LENGTH dummies count)
if(NOT rc EQUAL 0 OR NOT count EQUAL 8)
  message(FATAL_ERROR "installed vsctl list: ${rc}\n${out}\n${err}")
endif()
# A user who cannot write the program's folder still follows the log, and is
# told where the file went. The installation is copied where others may enter:
# the build tree may be closed to them (a checkout under /root).
find_program(SETPRIV setpriv)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT SETPRIV OR NOT uid STREQUAL "0")
  message(STATUS "vsctl --log as another user: skipped (needs root and setpriv)")
else()
  string(RANDOM LENGTH 8 suffix)
  set(shared /tmp/vs-install-check-${suffix})
  set(state ${shared}/state)
  file(MAKE_DIRECTORY ${state})
  execute_process(COMMAND cp -a ${prefix} ${shared}/prefix)
  file(CHMOD ${shared} ${state} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_WRITE WORLD_EXECUTE)
  execute_process(COMMAND ${SETPRIV} --reuid=nobody --regid=nogroup --clear-groups
    env XDG_STATE_HOME=${state} ${shared}/prefix/bin/vsctl --log --level 4 list
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(logged FALSE)
  if(EXISTS ${state}/vsLibrary/vsLibrary.txt AND NOT EXISTS ${shared}/prefix/bin/vsLibrary.txt)
    set(logged TRUE)
  endif()
  file(REMOVE_RECURSE ${shared})
  # vsctl follows the log on standard error.
  if(NOT rc EQUAL 0 OR NOT logged OR NOT err MATCHES "VERB: vsLibrary   - Searching ${shared}/prefix/lib[^ ]*/vsLibrary/"
     OR NOT err MATCHES "${shared}/prefix/bin/vsLibrary.txt cannot be written; the log is ${state}/vsLibrary/vsLibrary.txt")
    message(FATAL_ERROR "vsctl --log as nobody: ${rc}\n${out}\n${err}")
  endif()
endif()
set(consumer ${WORK_DIR}/consumer)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${consumer}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release -DVS_EXAMPLES_DIR=${SOURCE_DIR}/examples
    -DVS_VERSION=${VS_VERSION}
    -DVS_FTDISIM=${BUILD_DIR}/ftdisim/libftd2xx.so -DVS_FTDISIM_INCLUDE=${SOURCE_DIR}/tools/ftdisim)
run(${CMAKE_COMMAND} --build ${consumer})
run(${consumer}/consumer)

# Keeping a simulated controller alive, with the installed USB satellite in
# the clients' folder: the example, then a client that watches the controller
# while it idles with and without pumping the message queue.
file(GLOB_RECURSE usb_satellite ${prefix}/*/vsDACUSB.so)
if(NOT usb_satellite)
  message(FATAL_ERROR "no vsDACUSB.so installed")
endif()
file(COPY ${usb_satellite} DESTINATION ${consumer})
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${BUILD_DIR}/ftdisim ${consumer}/keepalive "Velospec USB S/N:VS000001" 1)
run(${consumer}/keepalive_check pump)
run(${consumer}/keepalive_check idle)

file(GLOB_RECURSE pc_files ${prefix}/*/vsLibrary.pc)
if(NOT pc_files)
  message(FATAL_ERROR "no vsLibrary.pc installed")
endif()
get_filename_component(pc_dir ${pc_files} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
execute_process(COMMAND pkg-config --cflags --libs vsLibrary RESULT_VARIABLE rc OUTPUT_VARIABLE flags)
string(REGEX MATCH "-I([^ ]+)" include_flag "${flags}")
if(NOT rc EQUAL 0 OR NOT flags MATCHES "-lvsLibrary" OR NOT flags MATCHES "-lvsPlatform"
   OR NOT EXISTS "${CMAKE_MATCH_1}/vsLibrary.h" OR NOT EXISTS "${CMAKE_MATCH_1}/vsMessageQueue.h")
  message(FATAL_ERROR "pkg-config gives: ${flags}")
endif()
message(STATUS "pkg-config: ${flags}")
