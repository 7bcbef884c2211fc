# Warnings are errors everywhere in the project's own code.
add_compile_options(-Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
# Boost.Asio coroutines trip a false positive of g++ 12 in optimised builds.
add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
# std::string concatenation trips a false positive of g++ 12 at -O3 (GCC bug 105651).
add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
# ... and so does std::string assignment in optimised builds (GCC bugs 106199, 105329).
set(vetra_gcc_optimised $<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>)
add_compile_options($<${vetra_gcc_optimised}:-Wno-stringop-overflow> $<${vetra_gcc_optimised}:-Wno-array-bounds>)
add_compile_definitions(BOOST_ASIO_NO_DEPRECATED BOOST_ASIO_HAS_CO_AWAIT)

# UndefinedBehaviorSanitizer without its vptr check: that check instruments every member access
# and cast of a polymorphic object with a type-hash call, a quarter of a unit's compile time; the
# other undefined-behaviour checks stay. The test programs' own code is compiled with
# AddressSanitizer only (`VETRA_TEST_SANITIZE_OPTIONS`): the code under test keeps both.
set(VETRA_TEST_SANITIZE_OPTIONS "")
if(VETRA_SANITIZE)
    set(VETRA_TEST_SANITIZE_OPTIONS -fno-sanitize=undefined)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
endif()

# ThreadSanitizer, for a build of its own (it cannot be combined with AddressSanitizer): finds data
# races between the agent's event loops. Unit tests and suites still run under the build above.
if(VETRA_SANITIZE_THREAD)
    if(VETRA_SANITIZE)
        message(FATAL_ERROR "VETRA_SANITIZE_THREAD and VETRA_SANITIZE exclude each other")
    endif()
    # The sanitizer does not model std::atomic_thread_fence, and Boost.Asio's reference counts
    # (executors, strands) order their last release with one: every object handed between
    # threads would be reported as freed in a race. Without std::atomic Asio counts with
    # Boost's acquire-release counter instead. Its fenced blocks are left, fences that only
    # double the scheduler's locks.
    add_compile_definitions(BOOST_ASIO_DISABLE_STD_ATOMIC)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer
                        $<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
    add_link_options(-fsanitize=thread)
endif()
