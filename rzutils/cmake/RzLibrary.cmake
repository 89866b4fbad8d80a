# How each library of the RZ family (RzUtils, RzEmbedded) is built from its
# folder: the sources compile once as an object library, which two targets
# use:
#   <prefix>_internal  static library for the tests, benchmarks and fuzzers,
#                      with src/ on its include path for the internals;
#   <Name>             the shared library (alias <Name>::<Name>) plus
#                      src/plain_exports.c, exporting only what <map> lists,
#                      with the given version and SOVERSION 1.
# DEPENDS are RZ libraries the family member builds on (public to users of
# both targets); SYSTEM_LIBS are private to the shared library and public to
# the internal one, whose users link them in its place.
include_guard(GLOBAL)

# rz_add_library(<Name> <prefix> SOURCES ... VERSION <x.y.z> MAP <file>
#                [DEPENDS ...] [SYSTEM_LIBS ...])
function(rz_add_library name prefix)
  cmake_parse_arguments(ARG "" "VERSION;MAP" "SOURCES;DEPENDS;SYSTEM_LIBS" ${ARGN})
  set(include_dir ${CMAKE_CURRENT_SOURCE_DIR}/include)
  set(src_dir ${CMAKE_CURRENT_SOURCE_DIR}/src)

  add_library(${prefix}_obj OBJECT ${ARG_SOURCES})
  qv_project_target(${prefix}_obj)
  target_include_directories(${prefix}_obj PUBLIC ${include_dir} PRIVATE ${src_dir})
  if(ARG_DEPENDS)
    target_link_libraries(${prefix}_obj PRIVATE ${ARG_DEPENDS})
  endif()
  target_compile_definitions(${prefix}_obj PRIVATE _GNU_SOURCE)
  set_target_properties(${prefix}_obj PROPERTIES
      C_VISIBILITY_PRESET hidden
      POSITION_INDEPENDENT_CODE ON)

  add_library(${prefix}_internal STATIC $<TARGET_OBJECTS:${prefix}_obj>)
  target_include_directories(${prefix}_internal PUBLIC ${include_dir} ${src_dir})
  target_link_libraries(${prefix}_internal PUBLIC ${ARG_DEPENDS} ${ARG_SYSTEM_LIBS})

  add_library(${name} SHARED $<TARGET_OBJECTS:${prefix}_obj> src/plain_exports.c)
  add_library(${name}::${name} ALIAS ${name})
  qv_project_target(${name})
  target_include_directories(${name}
      PUBLIC $<BUILD_INTERFACE:${include_dir}>
             $<INSTALL_INTERFACE:include>
      PRIVATE ${src_dir})
  target_compile_definitions(${name} PRIVATE _GNU_SOURCE)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_SYSTEM_LIBS})
  set_target_properties(${name} PROPERTIES
      C_VISIBILITY_PRESET hidden
      VERSION ${ARG_VERSION}
      SOVERSION 1
      LINK_DEPENDS ${ARG_MAP})
  # -Bsymbolic-functions: the library's own calls to its exports bind inside
  # it. --no-undefined is left out of sanitizer builds, whose runtime the
  # executable supplies.
  target_link_options(${name} PRIVATE
      -Wl,--version-script=${ARG_MAP}
      -Wl,-Bsymbolic-functions)
  if(QV_SANITIZE STREQUAL "" AND NOT QV_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
