// Stock Antminer reads from the CGI pages: network settings, MAC address and logs.

#include "device/cgminer/reply_values.h"
#include "device/cgminer/stock/stock.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

constexpr auto kNetworkPage = "/cgi-bin/get_network_info.cgi";
constexpr std::string_view kNotFoundTitle = "<title>404 - Not Found</title>";

// The first of `keys` that is a text, else "" and the warning.
std::string firstText(const Json& page, std::initializer_list<const char*> keys,
                      const char* warning) {
    for (const auto* key : keys) {
        if (auto text = textMember(page, key)) {
            return *text;
        }
    }
    logger::warning().line(warning);
    return {};
}

interfaces::Task<std::string> logWithFallback(Cgminer& miner, std::string page,
                                              std::string fallback) {
    auto first = co_await miner.sendFactoryWriteCommand(std::move(page), "GET", Json());
    if (first && first->find(kNotFoundTitle) == std::string::npos) {
        co_return first;
    }
    auto second = co_await miner.sendFactoryWriteCommand(std::move(fallback), "GET", Json());
    co_return second;
}

}  // namespace

interfaces::Task<interfaces::NetworkConfig> factoryGetNetworkStats(Cgminer& miner) {
    auto body = co_await miner.sendFactoryWriteCommand(kNetworkPage, "GET", Json());
    if (!body) {
        co_return std::unexpected(body.error());
    }
    auto parsed = miner.webObject(kNetworkPage, *body);
    if (!parsed) {
        co_return std::unexpected(parsed.error());
    }
    const Json& page = **parsed;
    interfaces::NetworkConfig config;
    config.Hostname = firstText(page, {"conf_hostname", "hostname"}, "hostname not found or empty");
    if (auto nettype = textMember(page, "nettype")) {
        config.DHCP = *nettype == "DHCP";
    } else {
        logger::warning().line("nettype not found or empty");
    }
    config.Ipaddress = firstText(page, {"ipaddress"}, "IPaddress not found or empty");
    config.Netmask = firstText(page, {"netmask"}, "netmask not found or empty");
    config.Gateway = firstText(page, {"conf_gateway", "gateway"}, "gateway not found or empty");
    config.DNSServers =
        firstText(page, {"conf_dnsservers", "dnsservers"}, "DNSServers not found or empty");
    co_return config;
}

interfaces::Task<std::string> factoryGetMacAddress(Cgminer& miner) {
    auto body = co_await miner.sendFactoryWriteCommand(kNetworkPage, "GET", Json());
    if (!body) {
        co_return common::fail("factoryGetMacAddress error on sendReadCGminerCommand" +
                               body.error().message);
    }
    auto page = miner.webObject(kNetworkPage, *body);
    if (!page) {
        co_return common::fail("factoryGetMacAddress error on Unmarshal" + page.error().message);
    }
    auto mac = textMember(**page, "macaddr");
    if (!mac) {
        co_return common::fail("macaddr not found or empty");
    }
    co_return *mac;
}

interfaces::Task<std::string> factoryGetKernelLog(Cgminer& miner) {
    return logWithFallback(miner, "/cgi-bin/get_kernel_log.cgi", "/cgi-bin/log.cgi");
}

interfaces::Task<std::string> factoryGetSystemLog(Cgminer& miner) {
    return logWithFallback(miner, "/cgi-bin/get_system_log.cgi", "/cgi-bin/hlog.cgi");
}

}  // namespace cgminer
