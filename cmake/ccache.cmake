# Compiler cache for developers' machines, where several build directories compile the same
# sources; paths below the source tree are hashed relative to it, so the directories share hits.
find_program(VETRA_CCACHE ccache)
if(VETRA_CCACHE AND NOT DEFINED ENV{CI})
    set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
        CCACHE_SLOPPINESS=pch_defines,time_macros ${VETRA_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
endif()
