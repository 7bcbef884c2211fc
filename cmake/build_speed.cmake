# Most of a sanitizer build's time is -O0 code generation of the Asio, coroutine, JSON and
# GoogleTest templates that every file instantiates (a file that runs a WebSocket stream takes
# over a minute and 2 GB on its own).

# g++ collects its own garbage once its heap grows past a threshold that is 128 MB on any machine
# with 1 GB or more; the large units here grow well past that and spend a tenth of their time in
# collections. From 512 MB up the collections are fewer; the peak memory of a unit barely changes.
add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,GNU>:--param=ggc-min-heapsize=524288>)

# Unity builds: a target's sources are compiled in batches, each batch one translation unit, so
# the templates that the files of a target share are generated once per batch.
# Names in anonymous namespaces must therefore differ between the files of one target.
# Turn it off (-DVETRA_UNITY_BUILD=OFF) to find such a clash or for a tight edit-compile loop on
# one file.
option(VETRA_UNITY_BUILD "Compile the project's targets in batches of sources" ON)
set(VETRA_UNITY_BATCH_SIZE 0 CACHE STRING "Sources per unity batch (0: a whole target in one)")

# vetra_unity_build(target [SEPARATE file...] [BATCH file... [BATCH file...]])
# SEPARATE files compile on their own, so a heavy unit runs in parallel with the batches. Each
# BATCH names files that go into a batch of their own, away from the rest of the target's files:
# for a target whose files define the same name in their anonymous namespaces, files that clash
# go into different batches.
function(vetra_unity_build target)
    if(NOT VETRA_UNITY_BUILD)
        return()
    endif()
    set(separate)
    set(batches)
    set(mode)
    foreach(arg IN LISTS ARGN)
        if(arg STREQUAL "SEPARATE")
            set(mode separate)
        elseif(arg STREQUAL "BATCH")
            list(LENGTH batches count)
            set(mode batch_${count})
            list(APPEND batches ${mode})
        elseif(mode STREQUAL "separate")
            list(APPEND separate ${arg})
        elseif(mode)
            list(APPEND ${mode} ${arg})
        else()
            message(FATAL_ERROR "vetra_unity_build: ${arg} is neither SEPARATE nor BATCH")
        endif()
    endforeach()

    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
    if(separate)
        set_source_files_properties(${separate} TARGET_DIRECTORY ${target}
            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    if(batches)
        # Grouped by hand: every file named in no BATCH and not SEPARATE is in the first group.
        set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
        get_target_property(sources ${target} SOURCES)
        list(FILTER sources INCLUDE REGEX "\\.cpp$")
        foreach(batch IN LISTS batches)
            list(REMOVE_ITEM sources ${${batch}})
            set_source_files_properties(${${batch}} TARGET_DIRECTORY ${target}
                PROPERTIES UNITY_GROUP ${target}_${batch})
        endforeach()
        list(REMOVE_ITEM sources ${separate})
        set_source_files_properties(${sources} TARGET_DIRECTORY ${target}
            PROPERTIES UNITY_GROUP ${target}_main)
    else()
        set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${VETRA_UNITY_BATCH_SIZE})
    endif()
    # g++ takes every file a batch includes for a header, and a header's type in an anonymous
    # namespace used by a type with linkage is a likely mistake there; in a batch it is not.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()
