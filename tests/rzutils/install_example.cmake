# Installs the RzUtils component of the build into a fresh prefix, builds
# rzutils/example against that prefix only (public headers, the shared
# library and its CMake package) and runs it.
# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -P install_example.cmake
string(RANDOM LENGTH 10 suffix)
set(work "${BUILD_DIR}/rzutils-install-example-${suffix}")
file(REMOVE_RECURSE "${work}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${rc}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${work}/prefix" --component RzUtils)
if(NOT EXISTS "${work}/prefix/include/rz/rzutils.h")
  message(FATAL_ERROR "public headers were not installed")
endif()
file(GLOB private_headers "${work}/prefix/include/rz/rzu_*.h")
if(private_headers)
  message(FATAL_ERROR "internal headers were installed: ${private_headers}")
endif()
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/rzutils/example" -B "${work}/build" -G Ninja
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${work}/prefix)
run(${CMAKE_COMMAND} --build "${work}/build")
run("${work}/build/rzutils_example")
foreach(expected "Table - Camera" "QV-IPC-2210" "V5.2.1" "entries: 3, arena usage after free: 0")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the example's output lacks \"${expected}\":\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE "${work}")
