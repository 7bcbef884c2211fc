// VNish network change: a static address or DHCP, keeping the miner's own host name. A miner
// taking a new static address often drops the connection before it answers, so that change is
// given 2 seconds and then counted as done.

#include <array>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "device/cgminer/network_values.h"
#include "device/cgminer/reply_values.h"
#include "device/cgminer/vnish/vnish.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kNetworkOperation = "vnishChangeNetworkConfig";
constexpr auto kStaticChangeWait = 2s;

struct RequiredText {
    const char* member;
    const char* failure;
};
constexpr std::array<RequiredText, 4> kRequired{{
    {"ip", "invalid or empty IP address"},
    {"mask", "invalid or empty netmask"},
    {"gateway", "invalid or empty gateway"},
    {"dnsservers", "invalid or empty DNS servers"},
}};

Json splitServers(const std::string& servers) {
    Json list = Json::array();
    std::size_t start = 0;
    for (;;) {
        const auto comma = servers.find(',', start);
        list.push_back(servers.substr(start, comma - start));
        if (comma == std::string::npos) {
            return list;
        }
        start = comma + 1;
    }
}

// The host name is the miner's own: the change must not rename it.
interfaces::Task<std::string> currentHostname(Cgminer& miner) {
    std::string path = "/api/v1/settings";
    auto settings = co_await vnishState(miner).vnishGetReadQuery(std::move(path));
    if (!settings) {
        co_return common::fail(std::string(kNetworkOperation) +
                               " error on vnishGetReadQuery: " + settings.error().message);
    }
    auto hostname = vnish::hostnameFrom(*settings);
    if (!hostname) {
        co_return common::fail(std::string(kNetworkOperation) +
                               " error: " + hostname.error().message);
    }
    co_return *hostname;
}

interfaces::StatusTask saveStaticAddress(Cgminer& miner, Json body) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, kStaticChangeWait);
    std::string path = "/api/v1/settings";
    auto post = vnishState(miner).vnishPostWriteQuery(std::move(path), std::move(body));
    auto wait = timer.async_wait(asio::use_awaitable);
    auto first = co_await (std::move(post) || std::move(wait));
    if (first.index() == 1) {
        logger::warning().print("vnishChangeNetworkConfig: timeout reached");
        co_return common::ok();
    }
    auto& answer = std::get<0>(first);
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    logger::warning().print("vnishChangeNetworkConfig: response received:", answer->dump());
    const std::string operation(kNetworkOperation);
    const auto outcome = vnish::saveOutcomeFrom(*answer);
    auto applied = co_await vnishApplySaved(miner, operation, outcome);
    if (!applied) {
        co_return std::unexpected(applied.error());
    }
    co_return common::ok();
}

}  // namespace

interfaces::StatusTask vnishChangeNetworkConfig(Cgminer& miner,
                                                interfaces::ControlRequest request) {
    const Json& config = request.Config;
    Json network = Json::object();
    for (const auto& [member, failure] : kRequired) {
        auto text = textMember(config, member);
        if (!text || text->empty()) {
            co_return common::fail(failure);
        }
        network[member] = *text;
    }
    const auto protocol = textMember(config, "protocol");
    if (protocol != "static" && protocol != "dhcp") {
        co_return common::fail("vnishChangeNetworkConfig error: invalid protocol");
    }
    // The body carries the four values whichever the protocol.
    if (auto problem = staticNetworkProblem(config)) {
        co_return common::fail(std::move(*problem));
    }
    auto hostname = co_await currentHostname(miner);
    if (!hostname) {
        co_return std::unexpected(hostname.error());
    }
    Json body{{"network",
               {{"dhcp", protocol == "dhcp"},
                {"dnsservers", splitServers(network["dnsservers"].get<std::string>())},
                {"enable_network_check", true},
                {"gateway", network["gateway"]},
                {"hostname", *hostname},
                {"ipaddress", network["ip"]},
                {"netmask", network["mask"]}}}};
    if (protocol == "static") {
        auto saved = co_await saveStaticAddress(miner, std::move(body));
        co_return saved;
    }
    std::string operation(kNetworkOperation);
    auto saved = co_await vnishSaveSettings(miner, std::move(operation), std::move(body));
    if (!saved) {
        co_return std::unexpected(saved.error());
    }
    co_return common::ok();
}

}  // namespace cgminer
