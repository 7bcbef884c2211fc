# LLVM's linker links the large sanitizer test programs several times faster than GNU ld.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld VETRA_HAS_LLD)
if(VETRA_HAS_LLD)
    add_link_options(-fuse-ld=lld)
endif()
# Line tables are all a sanitizer report needs; full debug information makes the objects of a
# Debug build several times larger and slower to write and link.
option(VETRA_FULL_DEBUG_INFO "Full debug information in Debug builds (for a debugger)" OFF)
if(NOT VETRA_FULL_DEBUG_INFO)
    set(CMAKE_CXX_FLAGS_DEBUG "-g1")
    set(CMAKE_C_FLAGS_DEBUG "-g1")
endif()
