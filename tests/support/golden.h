#pragma once

// Golden payloads: JSON documents under tests/fixtures, pretty-printed so that a change to one
// reads as a change of a few lines. A payload matches its golden when it holds the same JSON
// values (a mismatch lists each path that differs, with both values) and, that granted, when
// its bytes are the golden's compact form, so that member order and the written form of every
// number count too.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/error.h"
#include "support/temp_dir.h"

#ifndef VETRA_TEST_FIXTURES
#error "golden.h is for test binaries: they define VETRA_TEST_FIXTURES (tests/unit/CMakeLists.txt)"
#endif

namespace test_support {

using GoldenJson = nlohmann::ordered_json;

// The document of tests/fixtures/<name>, e.g. golden("vnish/s21pro_payload.json"); a test may
// change it before comparing.
inline GoldenJson golden(const std::string& name) {
    const auto path = std::filesystem::path(VETRA_TEST_FIXTURES) / name;
    if (!std::filesystem::is_regular_file(path)) {
        throw std::runtime_error("no golden file " + path.string());
    }
    auto document = GoldenJson::parse(readFile(path), nullptr, false);
    if (document.is_discarded()) {
        throw std::runtime_error("the golden file " + path.string() + " is not JSON");
    }
    return document;
}

namespace golden_detail {

constexpr std::size_t kMostListed = 30;
constexpr std::size_t kLongestShown = 160;

inline std::string shown(const nlohmann::json& value) {
    auto text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() > kLongestShown) {
        text = text.substr(0, kLongestShown) + "...";
    }
    return text;
}

inline std::string escapedKey(const std::string& key) {
    std::string escaped;
    for (const char c : key) {
        escaped += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
    }
    return escaped;
}

// Each place where `got` differs from `want`, as "path: golden X, payload Y" (paths as JSON
// pointers; objects compare regardless of member order).
inline void differences(const nlohmann::json& want, const nlohmann::json& got,
                        const std::string& path, std::vector<std::string>& found) {
    if (want == got) {
        return;
    }
    const auto at = path.empty() ? std::string("/") : path;
    if (want.is_object() && got.is_object()) {
        for (const auto& [key, value] : want.items()) {
            const auto member = path + "/" + escapedKey(key);
            if (const auto other = got.find(key); other != got.end()) {
                differences(value, *other, member, found);
            } else {
                found.push_back(member + ": golden " + shown(value) + ", not in the payload");
            }
        }
        for (const auto& [key, value] : got.items()) {
            if (!want.contains(key)) {
                found.push_back(path + "/" + escapedKey(key) + ": not in the golden, payload " +
                                shown(value));
            }
        }
        return;
    }
    if (want.is_array() && got.is_array()) {
        const auto common = std::min(want.size(), got.size());
        for (std::size_t i = 0; i < common; ++i) {
            differences(want[i], got[i], path + "/" + std::to_string(i), found);
        }
        if (want.size() != got.size()) {
            found.push_back(at + ": golden has " + std::to_string(want.size()) +
                            " elements, payload " + std::to_string(got.size()));
        }
        return;
    }
    found.push_back(at + ": golden " + shown(want) + ", payload " + shown(got));
}

// Where two texts part, with some of each around it.
inline std::string firstByteDifference(const std::string& want, const std::string& got) {
    const auto [w, g] = std::ranges::mismatch(want, got);
    const auto offset = static_cast<std::size_t>(w - want.begin());
    const auto from = offset > 40 ? offset - 40 : 0;
    return "at byte " + std::to_string(offset) + "\n  golden:  ..." + want.substr(from, 80) +
           "\n  payload: ..." + got.substr(from, 80);
}

}  // namespace golden_detail

// The payload against a golden document: parsed first, then as bytes.
inline testing::AssertionResult matchesGolden(const std::string& payload,
                                              const GoldenJson& expected) {
    const auto parsed = nlohmann::json::parse(payload, nullptr, false);
    if (parsed.is_discarded()) {
        return testing::AssertionFailure()
               << "the payload is not JSON: " << payload.substr(0, golden_detail::kLongestShown);
    }
    std::vector<std::string> found;
    golden_detail::differences(nlohmann::json(expected), parsed, "", found);
    if (!found.empty()) {
        auto failure = testing::AssertionFailure();
        failure << "the payload differs from the golden in " << found.size() << " place"
                << (found.size() == 1 ? "" : "s") << ":";
        for (std::size_t i = 0; i < found.size() && i < golden_detail::kMostListed; ++i) {
            failure << "\n  " << found[i];
        }
        if (found.size() > golden_detail::kMostListed) {
            failure << "\n  ... and " << found.size() - golden_detail::kMostListed << " more";
        }
        return failure;
    }
    const auto bytes = expected.dump(-1, ' ', false, GoldenJson::error_handler_t::replace);
    if (payload != bytes) {
        return testing::AssertionFailure()
               << "the payload holds the golden's values but not its bytes (member order or "
                  "the form of a number) "
               << golden_detail::firstByteDifference(bytes, payload);
    }
    return testing::AssertionSuccess();
}

inline testing::AssertionResult matchesGolden(const common::Result<std::string>& payload,
                                              const GoldenJson& expected) {
    if (!payload) {
        return testing::AssertionFailure() << "no payload: " << payload.error().message;
    }
    return matchesGolden(*payload, expected);
}

// A file name goes through golden(name): taken as it is, it would be a JSON string.
testing::AssertionResult matchesGolden(const std::string&, const char*) = delete;
testing::AssertionResult matchesGolden(const common::Result<std::string>&, const char*) = delete;

}  // namespace test_support
