# Every translation unit of the project parses Boost.Asio, nlohmann/json and much of the standard
# library; tests add GoogleTest. Two precompiled headers, built once each and reused by every
# target, take that parse out of each unit (most of a build's time).
option(VETRA_PRECOMPILED_HEADERS "Share precompiled headers between the project's targets" ON)

# A shared header is only used by units compiled with the same predefined macros; `-pthread`
# (which defines _REENTRANT) is what some imported targets add, so every unit gets it.
add_compile_options(-pthread)
add_link_options(-pthread)

set(VETRA_PCH_HEADERS
    <algorithm> <array> <atomic> <chrono> <cstdint> <filesystem> <functional> <map> <memory>
    <mutex> <optional> <span> <string> <string_view> <thread> <utility> <variant> <vector>
    <boost/asio.hpp> <boost/asio/experimental/awaitable_operators.hpp>
    <boost/asio/experimental/concurrent_channel.hpp> <nlohmann/json.hpp>)

function(vetra_define_precompiled_headers)
    if(NOT VETRA_PRECOMPILED_HEADERS)
        return()
    endif()
    set(anchor ${PROJECT_BINARY_DIR}/pch_anchor.cpp)
    file(WRITE ${anchor} "// Anchor of the shared precompiled header.\n")
    add_library(vetra_pch STATIC ${anchor})
    target_link_libraries(vetra_pch PUBLIC Boost::headers nlohmann_json::nlohmann_json)
    target_precompile_headers(vetra_pch PRIVATE ${VETRA_PCH_HEADERS})
    if(VETRA_BUILD_TESTS)
        add_library(vetra_test_pch STATIC ${anchor})
        target_link_libraries(vetra_test_pch PUBLIC vetra_pch GTest::gtest GTest::gmock)
        target_precompile_headers(vetra_test_pch PRIVATE ${VETRA_PCH_HEADERS} <gtest/gtest.h>
            <gmock/gmock.h>)
        # Compiled as the tests that reuse it are.
        target_compile_options(vetra_test_pch PRIVATE ${VETRA_TEST_SANITIZE_OPTIONS})
    endif()
endfunction()

# Makes every C++ target below `dir` reuse the shared header: tests the one with GoogleTest.
function(vetra_reuse_precompiled_headers dir)
    if(NOT VETRA_PRECOMPILED_HEADERS)
        return()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$"
           OR target MATCHES "^vetra_(test_)?pch$")
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        list(FILTER sources INCLUDE REGEX "\\.cpp$")
        if(NOT sources)
            continue()
        endif()
        get_target_property(links ${target} LINK_LIBRARIES)
        if(links MATCHES "GTest::")
            target_precompile_headers(${target} REUSE_FROM vetra_test_pch)
        else()
            target_precompile_headers(${target} REUSE_FROM vetra_pch)
        endif()
    endforeach()
    get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(child IN LISTS children)
        vetra_reuse_precompiled_headers(${child})
    endforeach()
endfunction()
