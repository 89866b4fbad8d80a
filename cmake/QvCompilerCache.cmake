# Compiles through ccache when it is installed. The cache lies in the user's
# cache folder, outside the source tree, so a later build of another clone on
# the same machine reuses it; paths below the source folder are hashed as
# relative paths, so clones in different folders share their entries.
# CCACHE_DIR from the environment still chooses the cache folder. Test
# sources compile with a precompiled header: ccache caches them (and the
# header itself, byte for byte) only when told to overlook the predefined
# macros and __TIME__, which no source of ours uses.
option(QV_CCACHE "Compile through ccache when it is installed" ON)
if(QV_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(QV_CCACHE_PROGRAM ccache)
  if(QV_CCACHE_PROGRAM)
    set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
                 CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=20G
                 CCACHE_SLOPPINESS=pch_defines,time_macros
                 ${QV_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  endif()
endif()
