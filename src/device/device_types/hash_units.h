#pragma once

// Which algorithm a miner type hashes and so in which unit its rate reads and is shown. Drivers
// hand rates on as the firmware writes them, and firmwares write them under the same "GHS" keys
// whatever they hash: SHA-256 miners in GH/s, scrypt miners (Antminer L3+, L7, L9) in MH/s.
// Pure functions; safe on any thread.

#include <string_view>

namespace device_types {

struct HashUnit {
    // "sha256", "scrypt", "kheavyhash"; "" for a type this table does not know.
    std::string_view algorithm;
    double hashesPerReading = 1e9;  // hashes per second in one unit of a driver's rate
    std::string_view unit;          // what the console shows: "TH/s", "GH/s", "MH/s"
    double hashesPerUnit = 1e12;    // hashes per second in one shown unit
};

// The unit of a miner type, from its model name ("Antminer L3+", "AvalonMiner 1066") or its
// stored type code ("antminer_l3_plus"). Unknown types read as the drivers have always been
// taken (GH/s) and are shown in GH/s.
const HashUnit& hashUnitOf(std::string_view model);

// The unit a total of `algorithm` is shown in (the larger of the algorithm's units).
const HashUnit& totalUnitOf(std::string_view algorithm);

}  // namespace device_types
