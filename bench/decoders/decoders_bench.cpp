// The candidates for decoding miner-API replies on a collection's path, side by side in one
// process, on a real S19 Pro's recorded "stats", "version" and "pools": each decodes the three
// and reads what a stock collection reads of them (the model and firmware, every chain, chip and
// fan member of the stats device block, every pool's members), the way it would be used there.
//
//   bench_decoders [--rounds 20000] [--fixtures DIR]
//
// nlohmann (the trees the driver built before), Boost.JSON into an arena per reply (what the
// collection uses now, through decodeApiReply), and simdjson's DOM and on-demand parsers when the
// library is at hand. Prints microseconds of CPU per collection's three replies.

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "device/cgminer/api_reply.h"
#include "device/cgminer/reply_decode.h"
#include "device/cgminer/reply_values.h"

#if VETRA_BENCH_SIMDJSON
#include <simdjson.h>
#endif

namespace {

double cpuUs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "bench_decoders: cannot read " << path << "\n";
        std::exit(2);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stats block members a collection reads: chains 1..16 and fans 1..10.
std::vector<std::string> blockMembers() {
    std::vector<std::string> names;
    for (int n = 1; n <= 16; ++n) {
        for (const char* member : {"chain_rate", "chain_vol", "freq", "chain_consumption",
                                   "chain_hw", "temp", "temp2_", "chain_acs", "temp_chip"}) {
            names.push_back(member + std::to_string(n));
        }
    }
    for (int n = 1; n <= 10; ++n) {
        names.push_back("fan" + std::to_string(n));
    }
    names.push_back("Elapsed");
    return names;
}

const char* const kPoolMembers[] = {"URL",         "User",
                                    "Status",      "Priority",
                                    "Accepted",    "Rejected",
                                    "Diff",        "Difficulty Accepted",
                                    "Stratum URL", "Difficulty Rejected"};

struct Replies {
    std::string stats, version, pools;
};

double sink = 0;

template <class Collect>
double perCollection(int rounds, Collect collect) {
    for (int i = 0; i < rounds / 10; ++i) {
        collect();
    }
    const double start = cpuUs();
    for (int i = 0; i < rounds; ++i) {
        collect();
    }
    return (cpuUs() - start) / rounds;
}

// What every candidate does with a member: finds it and sees a text or a number.
bool readMember(const nlohmann::json& object, std::string_view name) {
    const auto found = object.find(name);
    return found != object.end() && (found->is_string() || found->is_number());
}

bool readMember(const cgminer::ReplyValue& object, std::string_view name) {
    const auto* found = cgminer::memberOf(object, name);
    return found != nullptr && (found->is_string() || found->is_number());
}

void readNlohmann(const Replies& r, const std::vector<std::string>& names) {
    const auto stats = cgminer::decodeReply(r.stats);
    const auto version = cgminer::decodeReply(r.version);
    const auto pools = cgminer::decodeReply(r.pools);
    const auto& block = stats->at("STATS").at(1);
    sink += readMember(stats->at("STATS").at(0), "Type");
    sink += readMember(version->at("VERSION").at(0), "BMMiner");
    for (const auto& name : names) {
        sink += readMember(block, name);
    }
    for (const auto& pool : pools->at("POOLS")) {
        for (const char* member : kPoolMembers) {
            sink += readMember(pool, member);
        }
    }
}

void readArena(const Replies& r, const std::vector<std::string>& names) {
    const auto stats = cgminer::decodeApiReply(r.stats);
    const auto version = cgminer::decodeApiReply(r.version);
    const auto pools = cgminer::decodeApiReply(r.pools);
    const auto& block = (*stats)->at("STATS").at(1);
    sink += readMember((*stats)->at("STATS").at(0), "Type");
    sink += readMember((*version)->at("VERSION").at(0), "BMMiner");
    for (const auto& name : names) {
        sink += readMember(block, name);
    }
    for (const auto& pool : (*pools)->at("POOLS").as_array()) {
        for (const char* member : kPoolMembers) {
            sink += readMember(pool, member);
        }
    }
}

#if VETRA_BENCH_SIMDJSON
// A member as the readers take it: the last of its name (a DOM object is searched in order).
bool readMember(simdjson::dom::object object, std::string_view name) {
    bool found = false;
    for (auto field : object) {
        if (field.key == name) {
            found = field.value.is_string() || field.value.is_number();
        }
    }
    return found;
}

void readSimdjsonDom(const Replies& r, const std::vector<std::string>& names) {
    thread_local simdjson::dom::parser parser;
    // Each reply is kept for the scope's readings: a document of its own.
    simdjson::dom::document statsDoc, versionDoc, poolsDoc;
    simdjson::dom::element stats, version, pools;
    if (parser.parse_into_document(statsDoc, r.stats.data(), r.stats.size()).get(stats) ||
        parser.parse_into_document(versionDoc, r.version.data(), r.version.size()).get(version) ||
        parser.parse_into_document(poolsDoc, r.pools.data(), r.pools.size()).get(pools)) {
        std::exit(3);
    }
    const auto block = stats["STATS"].at(1).get_object().value();
    sink += readMember(stats["STATS"].at(0).get_object().value(), "Type");
    sink += readMember(version["VERSION"].at(0).get_object().value(), "BMMiner");
    for (const auto& name : names) {
        sink += readMember(block, name);
    }
    const simdjson::dom::array listed = pools["POOLS"].get_array().value();
    for (auto pool : listed) {
        for (const char* member : kPoolMembers) {
            sink += readMember(pool.get_object().value(), member);
        }
    }
}

// On demand: no tree; each reading walks the text again (here: the block once per reading
// of a collection that looks into it: chains, chips, chip temperatures, fans, uptime).
void readSimdjsonOnDemand(const simdjson::padded_string& stats,
                          const simdjson::padded_string& version,
                          const simdjson::padded_string& pools,
                          const std::vector<std::string>& names) {
    thread_local simdjson::ondemand::parser parser;
    constexpr int kBlockReadings = 5;
    for (int reading = 0; reading < kBlockReadings; ++reading) {
        auto document = parser.iterate(stats);
        int index = 0;
        for (auto element : document["STATS"].get_array()) {
            if (index++ != 1) {
                continue;
            }
            for (auto field : element.get_object()) {
                const std::string_view key = field.unescaped_key();
                for (const auto& name : names) {
                    if (key == name) {
                        sink += 1;
                        break;
                    }
                }
            }
        }
    }
    auto versionDocument = parser.iterate(version);
    for (auto element : versionDocument["VERSION"].get_array()) {
        sink += element["BMMiner"].get_string().error() == simdjson::SUCCESS;
        break;
    }
    auto poolsDocument = parser.iterate(pools);
    for (auto pool : poolsDocument["POOLS"].get_array()) {
        for (auto field : pool.get_object()) {
            sink += field.unescaped_key().error() == simdjson::SUCCESS;
        }
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    int rounds = 20000;
    std::filesystem::path fixtures = VETRA_SHARED_FIXTURES;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--rounds") {
            rounds = std::stoi(argv[i + 1]);
        } else if (flag == "--fixtures") {
            fixtures = argv[i + 1];
        }
    }
    const auto antminer = fixtures / "antminer";
    const Replies replies{readFile(antminer / "s19pro_49.0.1.3_stats.json") + '\0',
                          readFile(antminer / "s19pro_49.0.1.3_version.json") + '\0',
                          readFile(antminer / "s19pro_49.0.1.3_pools.json") + '\0'};
    const auto names = blockMembers();

    std::cout << "rounds " << rounds << " (microseconds of CPU per collection's three replies)\n";
    std::cout << "nlohmann trees             "
              << perCollection(rounds, [&] { readNlohmann(replies, names); }) << "\n";
    std::cout << "Boost.JSON arena per reply "
              << perCollection(rounds, [&] { readArena(replies, names); }) << "\n";
#if VETRA_BENCH_SIMDJSON
    const auto trimmed = [](const std::string& text) {
        return std::string_view(text).substr(0, text.size() - 1);
    };
    const Replies plain{std::string(trimmed(replies.stats)), std::string(trimmed(replies.version)),
                        std::string(trimmed(replies.pools))};
    std::cout << "simdjson DOM               "
              << perCollection(rounds, [&] { readSimdjsonDom(plain, names); }) << "\n";
    const simdjson::padded_string stats(plain.stats), version(plain.version), pools(plain.pools);
    std::cout << "simdjson on demand         "
              << perCollection(rounds, [&] { readSimdjsonOnDemand(stats, version, pools, names); })
              << "\n";
#else
    std::cout << "simdjson                   (not built: libsimdjson-dev is not installed)\n";
#endif
    return sink < 0 ? 1 : 0;
}
