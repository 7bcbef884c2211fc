// Stock Antminer: firmware check, model and firmware version.

#include <regex>

#include "device/cgminer/reply_values.h"
#include "device/cgminer/stock/factory.h"
#include "logger/logger.h"

namespace cgminer {

interfaces::Task<bool> factoryIsTypeFirmware(Cgminer& miner) {
    auto reading = miner.readCGminerCommand("version", Json());
    auto reply = co_await std::move(reading);
    if (!reply) {
        co_return common::fail("factoryIsTypeFirmware error on sendReadCGminerCommand" +
                               reply.error().message);
    }
    const Json* version = firstObjectOf(**reply, "VERSION");
    if (version == nullptr) {
        co_return common::fail("factoryIsTypeFirmware error on find VERSION ");
    }
    if (textMember(*version, "CGMiner")) {
        co_return true;
    }
    if (textMember(*version, "BMMiner")) {
        if (textMember(*version, "LUXminer")) {
            co_return common::fail("factoryIsTypeFirmware error VERSION have LUXminer");
        }
        co_return true;
    }
    co_return common::fail("factoryIsTypeFirmware error on find VERSION or BMMiner");
}

interfaces::Task<std::string> factoryGetDeviceType(Cgminer& miner) {
    auto reading = miner.readCGminerCommand("stats", Json());
    auto reply = co_await std::move(reading);
    if (!reply) {
        logger::warning().line("factoryGetDeviceType error on sendReadCGminerCommand",
                               reply.error());
        co_return std::unexpected(reply.error());
    }
    const Json* identification = firstObjectOf(**reply, "STATS");
    const auto type = identification ? textMember(*identification, "Type") : std::nullopt;
    if (!type) {
        co_return common::fail("STATS not found or empty");
    }
    // "Antminer S19 (88 TH)" -> "Antminer S19": greedy, from the first "(" to the last ")".
    static const std::regex kParenthesised(R"(\(.+\))");
    auto model = std::regex_replace(*type, kParenthesised, "");
    const auto first = model.find_first_not_of(" \t\r\n\v\f");
    const auto last = model.find_last_not_of(" \t\r\n\v\f");
    model = first == std::string::npos ? std::string() : model.substr(first, last - first + 1);
    logger::trace().print("factoryGetDeviceType device type", model);
    co_return model;
}

interfaces::Task<std::string> factoryGetFirmwareVersion(Cgminer& miner) {
    auto reading = miner.readCGminerCommand("version", Json());
    auto reply = co_await std::move(reading);
    if (!reply) {
        co_return common::fail("factoryGetFirmwareVersion error on sendReadCGminerCommand" +
                               reply.error().message);
    }
    const Json* version = firstObjectOf(**reply, "VERSION");
    if (version == nullptr) {
        co_return common::fail("VERSION not found or empty");
    }
    if (auto bmminer = textMember(*version, "BMMiner")) {
        co_return *bmminer;
    }
    if (auto cgminer = textMember(*version, "CGMiner")) {
        co_return *cgminer;
    }
    co_return common::fail("BMMiner or CGMiner not found or empty");
}

}  // namespace cgminer
