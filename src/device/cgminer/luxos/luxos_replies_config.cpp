// LuxOS "config", "fans" and "profiles" replies, and the tail of a log.

#include "device/cgminer/luxos/luxos_decoders.h"
#include "device/cgminer/reply_values.h"

namespace cgminer::luxos {
namespace {

constexpr std::size_t kLogLines = 30;

// The first "CONFIG" entry; `notObject` is the text for a first entry that is not an object.
common::Result<const Json*> configEntry(const Json& reply, const char* notObject) {
    const auto list = reply.is_object() ? reply.find("CONFIG") : reply.end();
    if (!reply.is_object() || list == reply.end() || !list->is_array() || list->empty()) {
        return common::fail("CONFIG not found or empty");
    }
    if (!list->front().is_object()) {
        return common::fail(notObject);
    }
    return &list->front();
}

common::Result<std::string> requiredConfigText(const Json& entry, const char* key,
                                               const char* missing) {
    auto text = textMember(entry, key);
    if (!text) {
        return common::fail(missing);
    }
    return std::move(*text);
}

}  // namespace

common::Result<interfaces::NetworkConfig> luxorNetworkOf(const Json& configReply) {
    auto entry = configEntry(configReply, "CONFIG can't convert or empty");
    if (!entry) {
        return std::unexpected(entry.error());
    }
    const Json& config = **entry;
    interfaces::NetworkConfig network;
    struct Member {
        const char* key;
        const char* missing;
        std::string interfaces::NetworkConfig::*field;
    };
    auto hostname = requiredConfigText(config, "Hostname", "hostname not found or empty");
    if (!hostname) {
        return std::unexpected(hostname.error());
    }
    network.Hostname = std::move(*hostname);
    const auto dhcp = config.find("DHCP");
    if (dhcp == config.end() || !dhcp->is_boolean()) {
        return common::fail("DHCP not found or empty");
    }
    network.DHCP = dhcp->get<bool>();
    const Member texts[] = {
        {"IPAddr", "IPaddress not found or empty", &interfaces::NetworkConfig::Ipaddress},
        {"Netmask", "netmask not found or empty", &interfaces::NetworkConfig::Netmask},
        {"Gateway", "gateway not found or empty", &interfaces::NetworkConfig::Gateway},
        {"DNS Servers", "DNSServers not found or empty", &interfaces::NetworkConfig::DNSServers},
    };
    for (const auto& [key, missing, field] : texts) {
        auto value = requiredConfigText(config, key, missing);
        if (!value) {
            return std::unexpected(value.error());
        }
        network.*field = std::move(*value);
    }
    return network;
}

common::Result<std::string> luxorMacOf(const Json& configReply) {
    auto entry = configEntry(configReply, "CONFIG not found or empty");
    if (!entry) {
        return std::unexpected(entry.error());
    }
    return requiredConfigText(**entry, "MACAddr", "MACAddr not found or empty");
}

common::Result<bool> luxorCoolingOf(const Json& configReply) {
    auto entry = configEntry(configReply, "CONFIG not found or empty");
    if (!entry) {
        return std::unexpected(entry.error());
    }
    const auto immersion = (*entry)->find("ImmersionMode");
    if (immersion == (*entry)->end() || !immersion->is_boolean()) {
        return common::fail("ImmersionMode not found or empty");
    }
    return immersion->get<bool>();
}

common::Result<std::string> luxorHostnameOf(const Json& configReply) {
    auto entry = configEntry(configReply, "CONFIG not found or empty");
    if (!entry) {
        return std::unexpected(entry.error());
    }
    return requiredConfigText(**entry, "Hostname", "hostname not found or empty");
}

common::Result<std::vector<std::int64_t>> luxorFansOf(const Json& fansReply) {
    const auto fans = fansReply.is_object() ? fansReply.find("FANS") : fansReply.end();
    if (!fansReply.is_object() || fans == fansReply.end() || !fans->is_array()) {
        return common::fail("FANS not found or empty");
    }
    std::vector<std::int64_t> speeds;
    for (const auto& fan : *fans) {
        const auto rpm = numberMember(fan, "RPM");
        if (!rpm) {
            return common::fail("fan not found or empty");
        }
        speeds.push_back(truncateToInt64(*rpm));
    }
    return speeds;
}

std::string luxorProfilesReport(const Json& profilesReply) {
    Json report{{"luxor", {{"profile_data", profilesReply}}}};
    // Numbers are doubles once decoded: 65.0 goes back to the cloud as 65.
    interfaces::normalizeJsonNumbers(report);
    return report.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string luxorLastLogLines(std::string_view log) {
    if (log.empty()) {
        return {};
    }
    if (log.back() == '\n') {
        log.remove_suffix(1);
    }
    std::vector<std::string_view> lines;
    for (std::size_t begin = 0;;) {
        const auto feed = log.find('\n', begin);
        lines.push_back(log.substr(begin, feed == std::string_view::npos ? feed : feed - begin));
        if (feed == std::string_view::npos) {
            break;
        }
        begin = feed + 1;
    }
    std::string tail;
    for (auto line = lines.size() > kLogLines ? lines.end() - kLogLines : lines.begin();
         line != lines.end(); ++line) {
        tail.append(*line);
        tail += '\n';
    }
    return tail;
}

}  // namespace cgminer::luxos
