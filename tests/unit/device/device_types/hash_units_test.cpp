// Which algorithm a miner type hashes, and the units its rate reads and shows in.

#include "device/device_types/hash_units.h"

#include <gtest/gtest.h>

namespace {

TEST(HashUnits, TheMinerTypeDecidesTheUnit) {
    struct Case {
        const char* model;
        const char* algorithm;
        double perReading;
        const char* unit;
    };
    const Case cases[] = {
        {"Antminer S19j Pro", "sha256", 1e9, "TH/s"},
        {"antminer_s19k_pro", "sha256", 1e9, "TH/s"},
        {"Antminer T19", "sha256", 1e9, "TH/s"},
        {"AvalonMiner 1066", "sha256", 1e9, "TH/s"},
        {"avalon_q", "sha256", 1e9, "TH/s"},
        {"WhatsMiner M50S++", "sha256", 1e9, "TH/s"},
        // Scrypt firmware writes MH/s under its "GHS" keys.
        {"Antminer L3+", "scrypt", 1e6, "MH/s"},
        {"antminer_l3_plus", "scrypt", 1e6, "MH/s"},
        {"Antminer L7", "scrypt", 1e6, "GH/s"},
        {"antminer_l9", "scrypt", 1e6, "GH/s"},
        {"Antminer KS5 Pro", "kheavyhash", 1e9, "TH/s"},
        // Not known here: taken as the drivers give it, GH/s.
        {"Antminer Z15", "", 1e9, "GH/s"},
        {"string", "", 1e9, "GH/s"},
        {"", "", 1e9, "GH/s"},
    };
    for (const auto& c : cases) {
        const auto& unit = device_types::hashUnitOf(c.model);
        EXPECT_EQ(unit.algorithm, c.algorithm) << c.model;
        EXPECT_EQ(unit.hashesPerReading, c.perReading) << c.model;
        EXPECT_EQ(unit.unit, c.unit) << c.model;
    }
    EXPECT_EQ(device_types::totalUnitOf("scrypt").unit, "GH/s");
    EXPECT_EQ(device_types::totalUnitOf("sha256").unit, "TH/s");
}

}  // namespace
