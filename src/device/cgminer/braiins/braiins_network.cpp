// Braiins OS network settings: a static address or DHCP. A miner that takes a new static address
// may never answer the request that gave it one, so that change waits at most 2 seconds for the
// answer and counts as done after them; the request itself runs on to its end.

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/experimental/parallel_group.hpp>

#include "device/cgminer/braiins/braiins.h"
#include "device/cgminer/braiins/braiins_decoders.h"
#include "device/cgminer/braiins/braiins_documents.h"
#include "device/cgminer/network_values.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

// One place: the static change posts its outcome once and never waits for a reader.
using Outcome =
    asio::experimental::concurrent_channel<void(boost::system::error_code, common::Status)>;

struct StaticAddress {
    std::string ip, gateway, mask;
    std::vector<std::string> dnsServers;
};

common::Result<std::string> textMemberOr(const Json& config, const char* key, const char* error) {
    const auto found = config.is_object() ? config.find(key) : config.end();
    if (!config.is_object() || found == config.end() || !found->is_string()) {
        return common::fail(error);
    }
    return found->get<std::string>();
}

std::vector<std::string> splitAtCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (auto comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
        parts.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

common::Result<StaticAddress> staticAddressOf(const Json& config) {
    StaticAddress address;
    auto ip = textMemberOr(config, "ip", "ip is not a string");
    if (!ip) {
        return std::unexpected(ip.error());
    }
    auto gateway = textMemberOr(config, "gateway", "gateway is not a string");
    if (!gateway) {
        return std::unexpected(gateway.error());
    }
    auto mask = textMemberOr(config, "mask", "mask is not a string");
    if (!mask) {
        return std::unexpected(mask.error());
    }
    address = {std::move(*ip), std::move(*gateway), std::move(*mask), {}};
    const auto dns = config.find("dnsservers");
    const bool text = dns != config.end() && dns->is_string();
    if (!text &&
        (dns == config.end() || !dns->is_array() ||
         !std::ranges::all_of(*dns, [](const Json& entry) { return entry.is_string(); }))) {
        return common::fail("invalid type for dnsservers");
    }
    if (auto problem = staticNetworkProblem(config)) {
        return common::fail(std::move(*problem));
    }
    if (text) {
        address.dnsServers = splitAtCommas(dns->get<std::string>());
        return address;
    }
    for (const auto& entry : *dns) {
        address.dnsServers.push_back(entry.get<std::string>());
    }
    return address;
}

// Runs on after its caller stopped waiting; holds the record until the miner answers.
asio::awaitable<void> sendStaticAddress(std::shared_ptr<Cgminer> miner,
                                        graphql::Operation operation,
                                        std::shared_ptr<Outcome> outcome) {
    auto data = co_await braiinsState(*miner).braiinsMutation(std::move(operation.document),
                                                              std::move(operation.variables));
    common::Status result;
    if (!data) {
        logger::warning().print("Mutation execution error for set static IP: ", data.error());
        result = std::unexpected(data.error());
    } else if (auto message = textAt(*data, {"bos", "network", "setStaticIp", "message"});
               !message.empty()) {
        logger::warning().print("Static IP setup error: ", message);
        result = common::fail(std::move(message));
    } else if (!textAt(*data, {"bos", "network", "setStaticIp", "void"}).empty()) {
        logger::info().print("Unknown response when setting static IP.");
    } else {
        logger::info().print("Static IP successfully set");
    }
    outcome->try_send(boost::system::error_code(), std::move(result));
}

interfaces::StatusTask changeToStatic(Cgminer& miner, const Json& config) {
    auto address = staticAddressOf(config);
    if (!address) {
        co_return std::unexpected(address.error());
    }
    auto operation = braiins_documents::setStaticIp(address->ip, address->mask, address->gateway,
                                                    address->dnsServers);
    auto executor = co_await asio::this_coro::executor;
    auto outcome = std::make_shared<Outcome>(executor, 1);
    asio::co_spawn(miner.executor,
                   sendStaticAddress(miner.shared_from_this(), std::move(operation), outcome),
                   asio::detached);
    asio::steady_timer timer(executor, kBraiinsStaticIpWait);
    auto group = asio::experimental::make_parallel_group(outcome->async_receive(asio::deferred),
                                                         timer.async_wait(asio::deferred));
    auto [order, receiveError, result, timerError] =
        co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (order[0] == 0 && !receiveError) {
        co_return result;
    }
    co_return common::ok();
}

interfaces::StatusTask changeToDhcp(Cgminer& miner) {
    auto operation = braiins_documents::setDhcp();
    auto data = co_await braiinsState(miner).braiinsMutation(std::move(operation.document),
                                                             std::move(operation.variables));
    if (!data) {
        logger::warning().print("Mutation execution error for set DHCP: ", data.error());
        co_return std::unexpected(data.error());
    }
    if (auto message = textAt(*data, {"bos", "network", "setDhcp", "message"}); !message.empty()) {
        logger::warning().format("DHCP setup error: %s\n", message);
        co_return common::fail(std::move(message));
    }
    if (!textAt(*data, {"bos", "network", "setDhcp", "void"}).empty()) {
        logger::info().print("Unknown response when setting DHCP.");
    } else {
        logger::info().print("DHCP successfully set");
    }
    co_return common::ok();
}

}  // namespace

interfaces::StatusTask braiinsChangeNetworkConfig(Cgminer& miner,
                                                  interfaces::ControlRequest request) {
    const Json& config = request.Config;
    const auto protocol = config.is_object() ? config.find("protocol") : config.end();
    const std::string chosen =
        config.is_object() && protocol != config.end() && protocol->is_string()
            ? protocol->get<std::string>()
            : std::string();
    if (chosen == "static") {
        co_return co_await changeToStatic(miner, config);
    }
    if (chosen == "dhcp") {
        co_return co_await changeToDhcp(miner);
    }
    co_return common::fail("braiinsChangeNetworkConfig error: invalid protocol");
}

}  // namespace cgminer
