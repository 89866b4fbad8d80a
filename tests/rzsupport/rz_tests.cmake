# What the RzUtils and RzEmbedded test folders share; both include this file
# (it has no CMakeLists.txt of its own, so it is not a test area).
include_guard(GLOBAL)

# The shared test helpers (header only): rz_test_common.h, rz_exports_check.h.
if(NOT QV_FUZZ AND NOT TARGET rz_test_support)
  add_library(rz_test_support INTERFACE)
  target_include_directories(rz_test_support INTERFACE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(rz_test_support INTERFACE qv_temp_dir)
endif()

# rz_add_shared_gtest(<name> LIBRARY <target> PATH_DEFINE <macro> SOURCES ... LABELS ...)
# A test binary that links only the shared library <target>, as a program
# would, and finds the library file through the macro <macro> (a string).
function(rz_add_shared_gtest name)
  cmake_parse_arguments(ARG "" "LIBRARY;PATH_DEFINE" "SOURCES;LABELS" ${ARGN})
  qv_add_gtest(${name}
      SOURCES ${ARG_SOURCES}
      LIBS ${ARG_LIBRARY} rz_test_support ${CMAKE_DL_LIBS}
      LABELS ${ARG_LABELS})
  if(TARGET ${name})
    target_compile_definitions(${name} PRIVATE
        ${ARG_PATH_DEFINE}="$<TARGET_FILE:${ARG_LIBRARY}>")
  endif()
endfunction()
