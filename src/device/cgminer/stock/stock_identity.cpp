// Stock Antminer identity: the firmware check, the firmware version and the model.

#include <regex>

#include "device/cgminer/reply_values.h"
#include "device/cgminer/stock/stock_decoders.h"

namespace cgminer::stock {

common::Result<bool> isStockVersion(const Json& versionReply) {
    const Json* version = firstObjectOf(versionReply, "VERSION");
    if (version == nullptr) {
        return common::fail("factoryIsTypeFirmware error on find VERSION ");
    }
    if (textMember(*version, "CGMiner")) {
        return true;
    }
    if (textMember(*version, "BMMiner")) {
        if (textMember(*version, "LUXminer")) {
            return common::fail("factoryIsTypeFirmware error VERSION have LUXminer");
        }
        return true;
    }
    return common::fail("factoryIsTypeFirmware error on find VERSION or BMMiner");
}

common::Result<std::string> firmwareVersionFrom(const Json& versionReply) {
    const Json* version = firstObjectOf(versionReply, "VERSION");
    if (version == nullptr) {
        return common::fail("VERSION not found or empty");
    }
    if (auto bmminer = textMember(*version, "BMMiner")) {
        return *bmminer;
    }
    if (auto cgminer = textMember(*version, "CGMiner")) {
        return *cgminer;
    }
    return common::fail("BMMiner or CGMiner not found or empty");
}

common::Result<std::string> deviceTypeFrom(const Json& statsReply) {
    const Json* identification = firstObjectOf(statsReply, "STATS");
    const auto type = identification ? textMember(*identification, "Type") : std::nullopt;
    if (!type) {
        return common::fail("STATS not found or empty");
    }
    static const std::regex kParenthesised(R"(\(.+\))");
    auto model = std::regex_replace(*type, kParenthesised, "");
    const auto first = model.find_first_not_of(" \t\r\n\v\f");
    const auto last = model.find_last_not_of(" \t\r\n\v\f");
    return first == std::string::npos ? std::string() : model.substr(first, last - first + 1);
}

}  // namespace cgminer::stock
