// LuxOS network settings ("netset"): DHCP, or a static address with the miner's own hostname.

#include "common/go_format.h"
#include "device/cgminer/luxos/luxos.h"
#include "device/cgminer/luxos/luxos_decoders.h"
#include "device/cgminer/luxos/luxos_parameters.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

struct StaticAddress {
    std::string ip, mask, gateway, dnsServers;  // DNS servers separated by ";"
};

// The four texts of a static change, each checked before anything reaches the miner: a comma
// (or anything else but a dotted address) would add settings of its own to the command.
common::Result<StaticAddress> staticAddressOf(const Json& config) {
    StaticAddress address;
    struct Member {
        const char* key;
        std::string StaticAddress::*field;
    };
    for (const auto& [key, field] :
         {Member{"ip", &StaticAddress::ip}, Member{"mask", &StaticAddress::mask},
          Member{"gateway", &StaticAddress::gateway},
          Member{"dnsservers", &StaticAddress::dnsServers}}) {
        const auto value = config.find(key);
        if (value == config.end() || !value->is_string()) {
            return common::fail(std::string(key) + " is not a string");
        }
        address.*field = value->get<std::string>();
    }
    for (const auto& [key, text] : {std::pair{"ip", address.ip}, std::pair{"mask", address.mask},
                                    std::pair{"gateway", address.gateway}}) {
        if (!isDottedIPv4(text)) {
            return common::fail(std::string(key) + " is not a dotted IPv4 address");
        }
    }
    std::string servers;
    if (!address.dnsServers.empty()) {
        std::string_view rest = address.dnsServers;
        while (true) {
            const auto comma = rest.find(',');
            const auto server = rest.substr(0, comma);
            if (!isDottedIPv4(server)) {
                return common::fail("dnsservers is not a list of dotted IPv4 addresses");
            }
            servers += (servers.empty() ? "" : ";") + std::string(server);
            if (comma == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(comma + 1);
        }
    }
    address.dnsServers = std::move(servers);
    return address;
}

}  // namespace

interfaces::StatusTask luxorChangeNetworkConfig(Cgminer& miner,
                                                interfaces::ControlRequest request) {
    const Json config = request.Config.is_object() ? request.Config : Json::object();
    const auto protocol = config.find("protocol");
    const std::string kind =
        protocol != config.end() && protocol->is_string() ? protocol->get<std::string>() : "";
    std::string parameter;
    if (kind == "static") {
        auto address = staticAddressOf(config);
        if (!address) {
            co_return std::unexpected(address.error());
        }
        // The miner keeps its own hostname.
        auto current = co_await miner.sendReadCGminerCommand("config", Json());
        auto hostname = current ? luxos::luxorHostnameOf(*current)
                                : common::Result<std::string>(std::unexpected(current.error()));
        if (hostname &&
            (!isParameterField(*hostname) || hostname->find('=') != std::string::npos)) {
            hostname = common::fail("hostname " + *hostname + " cannot be sent back");
        }
        if (!hostname) {
            logger::error().print("luxorChangeNetworkConfig error ", hostname.error());
            co_return common::fail("luxorChangeNetworkConfig error on config " +
                                   hostname.error().message);
        }
        parameter = common::Sprintf(
            "dhcp=false,hostname=%s,ipaddress=%s,netmask=%s,gateway=%s,dnsservers=%s", *hostname,
            address->ip, address->mask, address->gateway, address->dnsServers);
    } else if (kind == "dhcp") {
        parameter = "dhcp=true";
    } else {
        co_return common::fail("unsupported protocol");
    }
    Json parameters{{"parameter", std::move(parameter)}};
    auto answer =
        co_await luxosState(miner).sendLuxorWritableCommand("netset", std::move(parameters));
    if (!answer) {
        logger::error().print("luxorChangeNetworkConfig error ", answer.error());
        co_return std::unexpected(answer.error());
    }
    co_return common::ok();
}

}  // namespace cgminer
