// Stock Antminer network page (/cgi-bin/get_network_info.cgi): the network settings and the MAC
// address.

#include "device/cgminer/reply_values.h"
#include "device/cgminer/stock/stock_decoders.h"

namespace cgminer::stock {
namespace {

// The first of `keys` that is a text, else "" and the warning.
std::string firstText(const Json& page, std::initializer_list<const char*> keys,
                      const char* warning, common::Warnings* warnings) {
    for (const auto* key : keys) {
        if (auto text = textMember(page, key)) {
            return *text;
        }
    }
    addWarning(warnings, warning);
    return {};
}

}  // namespace

interfaces::NetworkConfig networkFrom(const Json& page, common::Warnings* warnings) {
    interfaces::NetworkConfig config;
    config.Hostname =
        firstText(page, {"conf_hostname", "hostname"}, "hostname not found or empty", warnings);
    if (auto nettype = textMember(page, "nettype")) {
        config.DHCP = *nettype == "DHCP";
    } else {
        addWarning(warnings, "nettype not found or empty");
    }
    config.Ipaddress = firstText(page, {"ipaddress"}, "IPaddress not found or empty", warnings);
    config.Netmask = firstText(page, {"netmask"}, "netmask not found or empty", warnings);
    config.Gateway =
        firstText(page, {"conf_gateway", "gateway"}, "gateway not found or empty", warnings);
    config.DNSServers = firstText(page, {"conf_dnsservers", "dnsservers"},
                                  "DNSServers not found or empty", warnings);
    return config;
}

common::Result<std::string> macAddressFrom(const Json& page) {
    if (auto mac = textMember(page, "macaddr")) {
        return *mac;
    }
    return common::fail("macaddr not found or empty");
}

}  // namespace cgminer::stock
