# Configures the library, its satellites and headers alone with Qt, CLI11 and
# Python out of reach: none of them may be needed.
foreach(var SOURCE_DIR WORK_DIR GENERATOR)
  if(NOT ${var})
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G ${GENERATOR}
    -DVS_BUILD_TESTAPP=OFF -DVS_BUILD_VSCTL=OFF -DVS_BUILD_PYTHON=OFF -DVS_BUILD_FTDISIM=OFF
    -DVS_BUILD_TESTS=OFF -DVS_BUILD_BENCH=OFF
    -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON
    -DVS_CLI11_INCLUDE=${WORK_DIR}/hidden -DVS_PYTHON3=${WORK_DIR}/hidden
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "library-only configure failed:\n${out}\n${err}")
endif()
file(READ ${WORK_DIR}/build.ninja targets)
foreach(wanted vsLibrary vsDACDummy vsDACUSB)
  if(NOT targets MATCHES "build ${wanted}:")
    message(FATAL_ERROR "library-only configure lacks ${wanted}")
  endif()
endforeach()
foreach(unwanted vsDACTest vsctl vs_ftdisim)
  if(targets MATCHES "build ${unwanted}:")
    message(FATAL_ERROR "library-only configure builds ${unwanted}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
