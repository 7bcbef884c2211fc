#pragma once

// The replies recorded from Whatsminers (../shared/fixtures/whatsminer beside the repository),
// read where they lie.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/prerequisite.h"
#include "support/temp_dir.h"

namespace whatsminer_test {

inline const std::filesystem::path kRecordings =
    std::filesystem::path(VETRA_SHARED_FIXTURES) / "whatsminer";

inline std::string recordedText(const std::string& name) {
    return test_support::readFile(kRecordings / (name + ".json"));
}

inline nlohmann::json recorded(const std::string& name) {
    return nlohmann::json::parse(recordedText(name));
}

// Skips where the recordings are absent; under CI their absence fails.
class Recordings : public testing::Test {
  protected:
    void SetUp() override {
        VETRA_REQUIRE_PRESENT(std::filesystem::is_directory(kRecordings)
                                  ? std::string()
                                  : kRecordings.string() + " is absent");
    }
};

}  // namespace whatsminer_test
