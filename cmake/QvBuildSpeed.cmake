# Build-time levers that change no compiled behaviour: a faster linker, unity
# batches, lighter debug information (for test code; for all code in CI) and
# fixed-address test programs. Each can be turned off for a build that needs
# the plain path.

# mold links the many test programs in a fraction of ld.bfd's time (gcc 12 and
# clang 14 both take -fuse-ld=mold); ld.lld is the fallback.
set(QV_LINKER "auto" CACHE STRING "Linker: auto (mold, then lld, then the default), mold, lld or default")
if(NOT QV_LINKER STREQUAL "default")
  set(qv_linker_choice "")
  if(QV_LINKER STREQUAL "auto" OR QV_LINKER STREQUAL "mold")
    find_program(QV_MOLD_PROGRAM mold)
    if(QV_MOLD_PROGRAM)
      set(qv_linker_choice mold)
    endif()
  endif()
  if(NOT qv_linker_choice AND (QV_LINKER STREQUAL "auto" OR QV_LINKER STREQUAL "lld"))
    find_program(QV_LLD_PROGRAM ld.lld)
    if(QV_LLD_PROGRAM)
      set(qv_linker_choice lld)
    endif()
  endif()
  if(qv_linker_choice)
    add_link_options(-fuse-ld=${qv_linker_choice})
    message(STATUS "Linking with ${qv_linker_choice}")
  elseif(NOT QV_LINKER STREQUAL "auto")
    message(FATAL_ERROR "QV_LINKER=${QV_LINKER}: that linker is not installed")
  endif()
endif()

# Every target compiles in unity batches of eight sources, so each batch
# parses the common headers (the standard library, Qt, the platform layer, the
# test framework) once: a test program's sources take about a quarter of the
# compile time they take one by one, the libraries' and programs' about
# three fifths. Sources keep their file-local helpers in anonymous namespaces
# (or static, in C) with names of their own; helpers that several files need
# live in a shared header. QV_UNITY_BUILD=OFF compiles each source on its own
# (for a check of a file's own includes).
option(QV_UNITY_BUILD "Compile in unity batches of eight sources" ON)
if(QV_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
endif()

# A build that nobody steps through in a debugger (CI's) gives all code line
# tables only: QV_CODE_DEBUG_INFO=-g1, taken from the environment variable of
# that name when the build folder is first configured. Stack traces and
# sanitizer reports keep their files and lines; the station's sources compile
# about a quarter faster at -O2 and a tenth faster at -O0. Debug information
# never changes the generated code. Empty keeps the build type's own.
set(QV_CODE_DEBUG_INFO "$ENV{QV_CODE_DEBUG_INFO}" CACHE STRING "Debug information of all code (empty: the build type's own)")
if(QV_CODE_DEBUG_INFO)
  add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:${QV_CODE_DEBUG_INFO}>)
endif()

# Test programs, test peers and benchmarks carry line tables only: enough for
# stack traces and sanitizer reports, and their sources (most of the build)
# compile 15-20 % faster than with full debug information. The station's own
# code keeps the build type's full debug information. Called by a folder
# before it declares its targets; QV_TEST_DEBUG_INFO empty keeps full -g.
set(QV_TEST_DEBUG_INFO "-g1" CACHE STRING "Debug information of test, tool and benchmark code (empty: the build type's own)")
function(qv_test_code_debug_info)
  if(QV_TEST_DEBUG_INFO)
    add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:${QV_TEST_DEBUG_INFO}>)
  endif()
endfunction()

# Test programs are linked as fixed-address executables: each test runs in a
# process of its own, and a position-independent executable of this size
# spends a third of its start-up applying relocations (0.55 s → 0.39 s per
# process under ASan, 0.18 s → 0.13 s without). ThreadSanitizer keeps the
# compiler's default, as its memory layout expects.
option(QV_TEST_NO_PIE "Link test programs as fixed-address executables" ON)
function(qv_test_program_link target)
  if(QV_TEST_NO_PIE AND NOT QV_SANITIZE STREQUAL "tsan")
    target_link_options(${target} PRIVATE -no-pie)
  endif()
endfunction()

# Test programs share one precompiled header per flavour of compile flags
# (stations' code page or not): GoogleTest, gMock and the standard headers
# most tests include. A test source then skips parsing them: on two cores
# the test sources compile in about five sixths of the time (less is saved
# when many compiles at once share the memory bandwidth). GCC takes a
# precompiled header only when it was built with the same code generation
# flags, so every test program compiles as position-independent code with
# -pthread, as the programs that link Qt or the thread library already did;
# a mismatch fails the build (-Winvalid-pch). QV_TEST_PCH=OFF compiles test
# sources with their own includes only (for a check of a file's includes).
option(QV_TEST_PCH "Test programs share a precompiled GoogleTest header" ON)
set(qv_test_pch_headers
    <gmock/gmock.h> <gtest/gtest.h>
    <atomic> <functional> <map> <memory> <mutex> <string> <thread> <vector>)

# The flags every test program's sources compile with besides the folder's.
# Test code needs no optimiser, and GoogleTest sources compile twice as fast
# without it; the code under test keeps the build's own flags.
function(qv_test_compile_flags target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O0>)
  if(QV_TEST_PCH)
    target_compile_options(${target} PRIVATE -fPIC -pthread)
  endif()
endfunction()

# The holders of the shared headers; called where the test folders' flags
# are set, before the first test program.
function(qv_add_test_pch_holders)
  if(NOT QV_TEST_PCH OR QV_FUZZ)
    return()
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/qv_test_pch.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Holds the test programs' precompiled header.\n")
  foreach(holder qv_test_pch qv_test_pch_gbk)
    add_library(${holder} OBJECT ${source})
    qv_project_target(${holder})
    qv_test_compile_flags(${holder})
    target_link_libraries(${holder} PRIVATE GTest::gmock)
    target_precompile_headers(${holder} PRIVATE ${qv_test_pch_headers})
  endforeach()
  qv_gbk_target(qv_test_pch_gbk)
endfunction()

# A test program compiles with the holder of its flavour's header.
function(qv_use_test_pch target gbk)
  if(NOT QV_TEST_PCH)
    return()
  endif()
  # The header is C++: C sources of a test program go without it, and outside
  # the unity batches, whose C batch would want a C header of its own.
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.c$")
  if(sources)
    set_source_files_properties(${sources} PROPERTIES SKIP_PRECOMPILE_HEADERS ON
                                            SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  if(gbk)
    target_precompile_headers(${target} REUSE_FROM qv_test_pch_gbk)
  else()
    target_precompile_headers(${target} REUSE_FROM qv_test_pch)
  endif()
endfunction()
