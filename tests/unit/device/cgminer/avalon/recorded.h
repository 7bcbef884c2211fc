#pragma once

// The replies recorded from real Avalons (../shared/fixtures/avalon beside the repository) as
// the driver receives them. The AvalonMiner 1066 was recorded in the API's text form; its status
// text is served in the JSON form here, as a miner answering the JSON form writes it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "unit/device/cgminer/replay.h"

namespace {

inline const std::filesystem::path kAvalonRecordings =
    std::filesystem::path(VETRA_SHARED_FIXTURES) / "avalon";

// Skips where the recordings are absent; under CI their absence fails.
class AvalonRecordings : public testing::Test {
  protected:
    void SetUp() override {
        if (std::filesystem::is_directory(kAvalonRecordings)) {
            return;
        }
        if (std::getenv("CI") != nullptr) {
            FAIL() << kAvalonRecordings.string() << " is absent";
        }
        GTEST_SKIP() << kAvalonRecordings.string() << " is absent";
    }
};

inline nlohmann::json recordedJson(const std::string& name) {
    return nlohmann::json::parse(testing_support::readFile(kAvalonRecordings / name));
}

// The status text of the 1066's text-form "estats" and its "Elapsed".
inline nlohmann::json estats1066() {
    const auto text = testing_support::readFile(kAvalonRecordings / "avalon1066_estats.txt");
    const auto start = text.find("MM ID0=") + 7;
    const auto end = text.find(",MM Count=");
    const auto elapsed = text.find("Elapsed=") + 8;
    return {{"STATS",
             {{{"Elapsed", std::stoll(text.substr(elapsed))},
               {"ID", "AVA100"},
               {"MM ID0", text.substr(start, end - start)}}}}};
}

// "estats" of layout "1566", "1246", "1066" or "q".
inline nlohmann::json estatsReply(const std::string& layout) {
    if (layout == "1566") {
        return recordedJson("avalon1566_estats.json");
    }
    if (layout == "1246") {
        return recordedJson("avalon1246_stats.json");
    }
    if (layout == "1066") {
        return estats1066();
    }
    return recordedJson("avalonq_stats.json");
}

}  // namespace
