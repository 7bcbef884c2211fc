#pragma once

// The values of an Avalon payload that matter, as the recordings the farm plays give them
// (avalon*_version, _pools, _estats / _stats in ../shared/fixtures/avalon), read off by hand:
// the second check of the payload goldens, which were written from the agent's own output.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "unit/device/cgminer/avalon/recorded.h"

namespace {

// What a layout's recordings say; the farm writes in the miner's own address, MAC, pools, LED
// and clock.
struct RecordedAvalon {
    const char* firmware;        // VERSION, or LVERSION (Q); the 1066's from the Ver of its status
    const char* uptime;          // STATS[0] Elapsed
    float rate;                  // GHSspd (1066: GHSavg; Q, recorded idle, hashes at its GHSavg)
    int voltage;                 // PS element 2
    float consumption;           // PS element 4 over the boards
    float freq;                  // Freq
    int tempBoard;               // Temp (Q: ITemp)
    std::vector<int> tempChips;  // MTavg per board (Q: TAvg)
    std::vector<int> fans;       // Fan1..Fan4, as many as written
    // POOLS[0], which the farm gives every pool: Accepted, Rejected, their difficulties as %f,
    // "Work Difficulty", and whether "Stratum URL" is the whole URL.
    int accepted, rejected;
    const char *acceptedDiff, *rejectedDiff, *diff;
    bool wholeStratumUrl;
};

const std::map<std::string, RecordedAvalon> kRecorded = {
    {"1566",
     {"24102401_25462b2_9ddf522",
      "16m 15s",
      199241.07f / 3,
      1187,
      3526.0f / 3,
      345.94f,
      31,
      {69, 70, 71},
      {4275, 4282},
      148,
      1,
      "38797312.000000",
      "262144.000000",
      "262144.000000",
      false}},
    {"1246",
     {"21072802_4ec6bb0_211fc46",
      "6h 51m 24s",
      81072.68f / 3,
      1316,
      3189.0f / 3,
      502.41f,
      30,
      {66, 65, 64},
      {5344, 5392, 5349, 5309},
      148,
      1,
      "38797312.000000",
      "262144.000000",
      "262144.000000",
      false}},
    {"1066",
     {"19101244_fe411a8_71edeca",
      "1h 45m 54s",
      50291.83f / 3,
      1279,
      2834.0f / 3,
      632.65f,
      25,
      {65, 63, 66},
      {3671, 3635, 3564, 3623},
      148,
      1,
      "38797312.000000",
      "262144.000000",
      "262144.000000",
      false}},
    {"q",
     {"25052801_14a19a2",
      "10h 30m 19s",
      44499.41f,
      4,
      0,
      282.86f,
      26,
      {0},
      {0, 0, 0, 0},
      890,
      2,
      "368550176.000000",
      "786432.000000",
      "524288.000000",
      true}},
};

// The per-chip values NAME<board>[v v v ...] of a layout's recorded status texts, board by
// board, read with nothing of the driver's.
std::vector<std::vector<int>> recordedChipValues(const std::string& layout,
                                                 const std::string& name) {
    const auto reply = estatsReply(layout);
    std::string text;
    for (const auto& [member, value] : reply["STATS"][0].items()) {
        if (value.is_string()) {
            text += value.get<std::string>() + " ";
        }
    }
    std::vector<std::vector<int>> boards;
    const std::regex list(name + "(\\d+)\\[([^\\]]*)\\]");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), list);
         it != std::sregex_iterator(); ++it) {
        std::istringstream values((*it)[2].str());
        std::vector<int> board;
        for (int value = 0; values >> value;) {
            board.push_back(value);
        }
        boards.push_back(std::move(board));
    }
    return boards;
}

void expectRecordedPayload(const nlohmann::json& sent, const std::string& layout) {
    const auto& want = kRecorded.at(layout);
    EXPECT_EQ(sent["firmwareVersion"], want.firmware);
    EXPECT_EQ(sent["uptime"], want.uptime);
    EXPECT_EQ(sent["fans"], nlohmann::json(want.fans));
    ASSERT_EQ(sent["chains"].size(), want.tempChips.size());
    for (std::size_t i = 0; i < want.tempChips.size(); ++i) {
        SCOPED_TRACE("board " + std::to_string(i));
        const auto& chain = sent["chains"][i];
        EXPECT_EQ(chain["index"], i);
        EXPECT_EQ(chain["rate"].get<float>(), want.rate);
        EXPECT_EQ(chain["voltage"], want.voltage);
        EXPECT_EQ(chain["consumption"].get<float>(), want.consumption);
        EXPECT_EQ(chain["freq"].get<float>(), want.freq);
        EXPECT_EQ(chain["HWErrors"], -1);  // not reported per board
        EXPECT_EQ(chain["tempBoard"], want.tempBoard);
        EXPECT_EQ(chain["tempChip"], want.tempChips[i]);
    }
    // Each board's chips as PVT_V<n> and their temperatures as PVT_T<n>.
    const auto chips = recordedChipValues(layout, "PVT_V");
    const auto temperatures = recordedChipValues(layout, "PVT_T");
    ASSERT_EQ(chips.size(), want.tempChips.size());
    EXPECT_EQ(sent["chips"], nlohmann::json(chips));
    EXPECT_EQ(sent["chipsTemp"], nlohmann::json(temperatures));
    ASSERT_FALSE(sent["pools"].empty());
    for (std::size_t p = 0; p < sent["pools"].size(); ++p) {
        SCOPED_TRACE("pool " + std::to_string(p));
        const auto& pool = sent["pools"][p];
        EXPECT_EQ(pool["priority"], p);
        EXPECT_EQ(pool["accepted"], want.accepted);
        EXPECT_EQ(pool["rejected"], want.rejected);
        EXPECT_EQ(pool["acceptedDiff"], want.acceptedDiff);
        EXPECT_EQ(pool["rejectedDiff"], want.rejectedDiff);
        EXPECT_EQ(pool["diff"], want.diff);
        EXPECT_EQ(pool["status"], "Alive");
        const auto url = pool["url"].get<std::string>();
        const auto host = std::regex_replace(url, std::regex("^[a-z+]+://|:\\d+$"), "");
        EXPECT_EQ(pool["stratumURL"], want.wholeStratumUrl ? url : host);
    }
    EXPECT_EQ(sent["kernelLog"],
              "Avalon does not offer the capability to upload the Kernel Log via API");
}

}  // namespace
