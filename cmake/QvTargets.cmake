# Functions every folder uses to declare its targets, tests and fuzzers.
include(GoogleTest)

# Warnings on and fatal for every target of the project.
function(qv_project_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# Targets that hold the Windows programs' code keep narrow literals in the
# stations' local code page (GBK). clang has no -fexec-charset other than
# UTF-8, so the fuzz build compiles them with UTF-8 literals.
function(qv_gbk_target target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -finput-charset=UTF-8 -fexec-charset=CP936)
    target_compile_definitions(${target} PRIVATE QV_GBK_LITERALS=1)
  endif()
endfunction()

# Tests worth running under ThreadSanitizer are collected here, so the tsan
# preset builds only them.
if(NOT TARGET qv_threads_tests)
  add_custom_target(qv_threads_tests)
endif()
# Every fuzz target, for the fuzz preset.
if(NOT TARGET qv_fuzzers)
  add_custom_target(qv_fuzzers)
endif()

# The PATH of every test. Tests start their peers by name (python3, openssl,
# cupsd, nginx...): the Debian programs that scripts/install-deps installs
# come before whatever the configuring shell had first. A version manager's
# python3 shim runs two shell scripts before the interpreter (about 2 s of
# CPU against 0.2 s, a stall of tens of seconds on a loaded machine) and
# lacks the Debian modules (python3-websockets, python3-dbusmock).
set(QV_TEST_PATH "PATH=/usr/sbin:/usr/bin:/sbin:/bin:$ENV{PATH}")

# qv_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [GBK] [ENVIRONMENT ...] [TIMEOUT s])
# One GoogleTest binary; each of its tests becomes a CTest test with the labels.
# A folder keeps its tests of one kind (labels, code page, the libraries they
# load) in one binary: every further binary parses the common headers and
# links once more.
function(qv_add_gtest name)
  cmake_parse_arguments(ARG "GBK" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(QV_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  qv_project_target(${name})
  if(ARG_GBK)
    qv_gbk_target(${name})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  qv_test_compile_flags(${name})
  qv_use_test_pch(${name} "${ARG_GBK}")
  qv_test_program_link(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS)
  # CMake 3.25's gtest_discover_tests flattens list-valued PROPERTIES (two
  # labels, several ENVIRONMENT entries) into separate words, so they are set
  # by a script of our own that CTest includes after the discovered tests.
  set(env "TZ=Asia/Shanghai;QV_SOURCE_DIR=${CMAKE_SOURCE_DIR};QV_BINARY_DIR=${CMAKE_BINARY_DIR};${QV_TEST_PATH}")
  if(ARG_ENVIRONMENT)
    list(APPEND env ${ARG_ENVIRONMENT})
  endif()
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${props_file}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
    "    LABELS [==[${ARG_LABELS}]==] TIMEOUT ${ARG_TIMEOUT}\n"
    "    ENVIRONMENT [==[${env}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
  if("threads" IN_LIST ARG_LABELS)
    add_dependencies(qv_threads_tests ${name})
  endif()
endfunction()

# qv_add_test_support(<name> SOURCES ... [LIBS ...] [GBK])
# Fixtures that several test programs of a folder or of neighbouring folders
# share, compiled once as a static library with the test programs' flags and
# precompiled header. Its folder is on its users' include path.
function(qv_add_test_support name)
  cmake_parse_arguments(ARG "GBK" "" "SOURCES;LIBS" ${ARGN})
  if(QV_FUZZ)
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  qv_project_target(${name})
  if(ARG_GBK)
    qv_gbk_target(${name})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} GTest::gmock)
  qv_test_compile_flags(${name})
  qv_use_test_pch(${name} "${ARG_GBK}")
endfunction()

# qv_add_fuzz(<name> SOURCES ... [LIBS ...])
# A libFuzzer target fuzz_<name>; its seed corpus lives in tests/fuzz/corpus/<name>/.
function(qv_add_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT QV_FUZZ)
    return()
  endif()
  add_executable(fuzz_${name} ${ARG_SOURCES})
  qv_project_target(fuzz_${name})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS} qv_temp_dir)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  add_dependencies(qv_fuzzers fuzz_${name})
endfunction()

# A test that fails when a source file is not formatted with the project's style.
function(qv_add_lint_test)
  if(QV_FUZZ OR NOT QV_SANITIZE STREQUAL "")
    return()
  endif()
  find_program(QV_CLANG_FORMAT NAMES clang-format-14)
  if(QV_CLANG_FORMAT)
    add_test(NAME lint.clang_format
             COMMAND ${CMAKE_SOURCE_DIR}/scripts/lint ${QV_CLANG_FORMAT}
             WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
    set_tests_properties(lint.clang_format PROPERTIES LABELS lint)
  endif()
endfunction()
