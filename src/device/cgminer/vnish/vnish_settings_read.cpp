// Readings of the VNish settings page (/api/v1/settings: the network) and status page
// (/api/v1/status: the locate LED).

#include "device/cgminer/reply_values.h"
#include "device/cgminer/vnish/vnish_decoders.h"
#include "device/cgminer/vnish/vnish_members.h"

namespace cgminer::vnish {

common::Result<interfaces::NetworkConfig> networkFrom(const Json& settings) {
    const Json* network = objectMember(settings, "network");
    if (!network) {
        return common::fail("network info not found");
    }
    interfaces::NetworkConfig config;
    // Read in the firmware's order; the first member missing names the failure.
    const auto readText = [&](const char* member, std::string& field) -> common::Status {
        auto text = textMember(*network, member);
        if (!text) {
            return common::fail(std::string(member) + " not found");
        }
        field = std::move(*text);
        return common::ok();
    };
    if (auto read = readText("hostname", config.Hostname); !read) {
        return std::unexpected(read.error());
    }
    const Json* dhcp = boolMember(*network, "dhcp");
    if (!dhcp) {
        return common::fail("dhcp not found");
    }
    config.DHCP = dhcp->get<bool>();
    for (auto [member, field] :
         {std::pair{"ipaddress", &config.Ipaddress}, std::pair{"netmask", &config.Netmask},
          std::pair{"gateway", &config.Gateway}}) {
        if (auto read = readText(member, *field); !read) {
            return std::unexpected(read.error());
        }
    }
    const Json* servers = listMember(*network, "dnsservers");
    if (!servers) {
        return common::fail("dnsservers not found");
    }
    if (servers->empty() || !servers->front().is_string()) {
        return common::fail("dnsservers[] to string");
    }
    config.DNSServers = servers->front().get<std::string>();
    return config;
}

common::Result<std::string> hostnameFrom(const Json& settings) {
    const Json* network = objectMember(settings, "network");
    if (auto hostname = network ? textMember(*network, "hostname") : std::nullopt) {
        return *hostname;
    }
    return common::fail("hostname not found");
}

common::Result<bool> locateLedFrom(const Json& status) {
    if (const Json* on = boolMember(status, "find_miner")) {
        return on->get<bool>();
    }
    return common::fail("miner_state_time not found");
}

SaveOutcome saveOutcomeFrom(const Json& answer) {
    const auto flag = [&](const char* member) {
        const Json* value = boolMember(answer, member);
        return value != nullptr && value->get<bool>();
    };
    return {.restartRequired = flag("restart_required"), .rebootRequired = flag("reboot_required")};
}

}  // namespace cgminer::vnish
