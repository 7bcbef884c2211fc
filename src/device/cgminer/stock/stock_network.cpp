// Stock Antminer network settings: static (with the host name "Antminer" and the first DNS
// server) or DHCP.

#include "device/cgminer/network_values.h"
#include "device/cgminer/stock/stock.h"
#include "device/cgminer/write_support.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

constexpr auto kSetNetworkPage = "/cgi-bin/set_network_conf.cgi";

// The firmware's own page sends exactly these bytes for DHCP.
constexpr std::string_view kDhcpBody =
    R"({"ipHost": "Antminer", "ipPro": 1,"ipAddress": "","ipSub": "","ipGateway": "","ipDns": ""})";

// A non-empty text, or the check's own error.
common::Result<std::string> nonEmptyText(const Json& config, const char* key, const char* error) {
    const auto found = config.find(key);
    if (found == config.end() || !found->is_string() || found->get<std::string>().empty()) {
        return common::fail(error);
    }
    return found->get<std::string>();
}

common::Result<std::string> staticBody(const Json& config) {
    auto ip = nonEmptyText(config, "ip", "invalid or empty IP address");
    if (!ip) {
        return std::unexpected(ip.error());
    }
    auto mask = nonEmptyText(config, "mask", "invalid or empty subnet mask");
    if (!mask) {
        return std::unexpected(mask.error());
    }
    auto gateway = nonEmptyText(config, "gateway", "invalid or empty gateway");
    if (!gateway) {
        return std::unexpected(gateway.error());
    }
    auto dns = nonEmptyText(config, "dnsservers", "invalid or empty DNS servers");
    if (!dns) {
        return std::unexpected(dns.error());
    }
    if (auto problem = staticNetworkProblem(config)) {
        return common::fail(std::move(*problem));
    }
    const std::string firstDns = dns->substr(0, dns->find(','));
    return R"({"ipHost":"Antminer","ipPro":2,"ipAddress":)" + jsonString(*ip) + R"(,"ipSub":)" +
           jsonString(*mask) + R"(,"ipGateway":)" + jsonString(*gateway) + R"(,"ipDns":)" +
           jsonString(firstDns) + "}";
}

interfaces::StatusTask failNetworkRequest(common::Error error) {
    logger::warning().line("factoryChangeNetworkConfig error on sendReadCGminerCommand", error);
    co_return std::unexpected(std::move(error));
}

}  // namespace

interfaces::StatusTask factoryChangeNetworkConfig(Cgminer& miner,
                                                  interfaces::ControlRequest request) {
    const Json& config = request.Config;
    const auto protocol = config.is_object() ? config.find("protocol") : config.end();
    const bool isText = config.is_object() && protocol != config.end() && protocol->is_string();
    if (isText && *protocol == "static") {
        auto body = staticBody(config);
        if (!body) {
            co_return std::unexpected(body.error());
        }
        auto raw = rawBody(std::move(*body));
        auto answer =
            co_await miner.sendFactoryWriteCommand(kSetNetworkPage, "POST", std::move(raw));
        if (!answer) {
            // The miner often moves to its new address before it answers.
            if (http::isTimeoutAwaitingHeaders(answer.error())) {
                traceLine(
                    "factoryChangeNetworkConfig: the time limit ran out while awaiting the "
                    "answer; the miner is taking its new address");
                co_return common::ok();
            }
            auto failed = co_await failNetworkRequest(answer.error());
            co_return failed;
        }
        traceAnswer("", answer);
        co_return common::ok();
    }
    if (isText && *protocol == "dhcp") {
        auto raw = rawBody(std::string(kDhcpBody));
        auto answer =
            co_await miner.sendFactoryWriteCommand(kSetNetworkPage, "POST", std::move(raw));
        traceAnswer("", answer);
        if (!answer) {
            auto failed = co_await failNetworkRequest(answer.error());
            co_return failed;
        }
        co_return common::ok();
    }
    co_return common::fail("factoryChangeNetworkConfig error: invalid protocol");
}

}  // namespace cgminer
