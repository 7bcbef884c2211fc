#include "device/cgminer/network_values.h"

#include <algorithm>
#include <charconv>

namespace cgminer {

bool isDottedIPv4(std::string_view text) {
    int parts = 0;
    while (true) {
        const auto dot = text.find('.');
        const auto part = text.substr(0, dot);
        if (part.empty() || part.size() > 3 ||
            !std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        int value = 0;
        std::from_chars(part.data(), part.data() + part.size(), value);
        if (value > 255) {
            return false;
        }
        ++parts;
        if (dot == std::string_view::npos) {
            return parts == 4;
        }
        text.remove_prefix(dot + 1);
    }
}

bool isDottedIPv4List(std::string_view text) {
    while (true) {
        const auto comma = text.find(',');
        auto item = text.substr(0, comma);
        while (item.starts_with(' ')) {
            item.remove_prefix(1);
        }
        while (item.ends_with(' ')) {
            item.remove_suffix(1);
        }
        if (!isDottedIPv4(item)) {
            return false;
        }
        if (comma == std::string_view::npos) {
            return true;
        }
        text.remove_prefix(comma + 1);
    }
}

std::optional<std::string> staticNetworkProblem(const nlohmann::json& config) {
    if (!config.is_object()) {
        return "ip is not a string";
    }
    for (const char* key : {"ip", "mask", "gateway"}) {
        const auto found = config.find(key);
        if (found == config.end() || !found->is_string()) {
            return std::string(key) + " is not a string";
        }
        if (!isDottedIPv4(found->get_ref<const std::string&>())) {
            return std::string(key) + " is not a dotted IPv4 address";
        }
    }
    const auto dns = config.find("dnsservers");
    const char* notAList = "dnsservers is not a list of dotted IPv4 addresses";
    if (dns == config.end()) {
        return "dnsservers is not a string";
    }
    // No DNS server at all is a setting of its own; the families that need one say so.
    if (dns->is_string()) {
        const auto& servers = dns->get_ref<const std::string&>();
        return servers.empty() || isDottedIPv4List(servers) ? std::nullopt
                                                            : std::optional<std::string>(notAList);
    }
    if (!dns->is_array() || !std::ranges::all_of(*dns, [](const auto& entry) {
            return entry.is_string() && isDottedIPv4(entry.template get_ref<const std::string&>());
        })) {
        return notAList;
    }
    return std::nullopt;
}

}  // namespace cgminer
