// Avalon settings over "ascset": the network (static or DHCP) and the two work modes the cloud
// sees as tuning profiles.

#include <charconv>

#include "device/cgminer/avalon/avalon.h"
#include "device/cgminer/avalon/avalon_decoders.h"
#include "device/cgminer/avalon/avalon_sending.h"
#include "device/cgminer/network_values.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

constexpr auto kNetworkLabel = "avalonChangeNetworkConfig error on sendReadCGminerCommand";
constexpr auto kNormal = "normal mode";
constexpr auto kPerformance = "performance mode";

// The texts of a static change, each checked before anything is sent.
struct StaticNetwork {
    std::string ip, mask, gateway, dnsservers;
};

common::Result<StaticNetwork> staticNetwork(const Json& config) {
    StaticNetwork network;
    const std::pair<const char*, std::string*> members[] = {{"ip", &network.ip},
                                                            {"mask", &network.mask},
                                                            {"gateway", &network.gateway},
                                                            {"dnsservers", &network.dnsservers}};
    for (const auto& [name, target] : members) {
        const auto found = config.is_object() ? config.find(name) : config.end();
        if (!config.is_object() || found == config.end() || !found->is_string()) {
            return common::fail(std::string(name) + " is not a string");
        }
        *target = found->get<std::string>();
        const bool list = target == &network.dnsservers;
        if (list ? !isDottedIPv4List(*target) : !isDottedIPv4(*target)) {
            return common::fail(std::string(name) + (list
                                                         ? " is not a list of dotted IPv4 addresses"
                                                         : " is not a dotted IPv4 address"));
        }
    }
    return network;
}

interfaces::StatusTask changeToStatic(Cgminer& miner, StaticNetwork network) {
    auto address =
        avalonInstruct(miner, "0,ip,s," + network.ip + ", " + network.mask + ", " + network.gateway,
                       kNetworkLabel);
    if (auto sent = co_await std::move(address); !sent) {
        co_return sent;
    }
    auto dns = avalonInstruct(miner, "0,dns, " + network.dnsservers, kNetworkLabel);
    if (auto sent = co_await std::move(dns); !sent) {
        co_return sent;
    }
    if (network.ip != miner.host) {
        auto reboot = miner.table().internalRebootMiner(miner);
        if (auto rebooted = co_await std::move(reboot); !rebooted) {
            logger::warning().line("avalonChangeNetworkConfig error on internalRebootMiner",
                                   rebooted.error());
        }
    }
    co_return common::ok();
}

std::optional<int> modeNumber(const std::string& profile) {
    if (profile == "normal" || profile == kNormal) {
        return 0;
    }
    if (profile == "performance" || profile == kPerformance) {
        return 1;
    }
    return std::nullopt;
}

// The miner names the mode it now runs (WORKMODE[n]) or answers "ASC 0 set OK".
common::Status modeTaken(const std::string& message, int mode) {
    if (message == "ASC 0 set OK") {
        return common::ok();
    }
    const auto refused = [&] {
        return common::fail("the miner did not take work mode " + std::to_string(mode) + ": " +
                            message);
    };
    const auto running = avalon::decodeWorkMode(message);
    if (!running) {
        return refused();
    }
    int number = -1;
    const auto [end, ec] =
        std::from_chars(running->data(), running->data() + running->size(), number);
    if (ec != std::errc{} || end != running->data() + running->size() || number != mode) {
        return refused();
    }
    return common::ok();
}

}  // namespace

interfaces::StatusTask avalonChangeNetworkConfig(Cgminer& miner,
                                                 interfaces::ControlRequest request) {
    const Json& config = request.Config;
    const auto protocol = config.is_object() ? config.find("protocol") : config.end();
    const bool known = config.is_object() && protocol != config.end() && protocol->is_string();
    if (known && *protocol == "static") {
        auto network = staticNetwork(config);
        if (!network) {
            co_return std::unexpected(network.error());
        }
        auto change = changeToStatic(miner, std::move(*network));
        co_return co_await std::move(change);
    }
    if (known && *protocol == "dhcp") {
        auto dhcp = avalonInstruct(miner, "0,ip,d", kNetworkLabel);
        co_return co_await std::move(dhcp);
    }
    co_return common::fail("avalonChangeNetworkConfig error: invalid protocol");
}

interfaces::Task<std::string> avalonGetOperatingMode(Cgminer& miner) {
    auto message =
        co_await avalonAnswer(miner, "0,workmode,get", "MSG workmode not found or empty",
                              "avalonGetProfileOverclocking error on sendReadCGminerCommand");
    if (!message) {
        co_return std::unexpected(message.error());
    }
    auto mode = avalon::decodeWorkMode(*message);
    if (!mode) {
        co_return std::unexpected(mode.error());
    }
    co_return std::string(*mode == "0" ? kNormal : kPerformance);
}

interfaces::Task<std::string> avalonGetProfileOverclocking(Cgminer& miner) {
    auto mode = co_await avalonGetOperatingMode(miner);
    if (!mode) {
        logger::warning().line("avalonGetOperatingMode error:", mode.error());
        co_return std::unexpected(mode.error());
    }
    nlohmann::ordered_json status;
    status["avalon"]["profile_data"] = {kNormal, kPerformance};
    status["avalon"]["currentMode"] = *mode;
    co_return status.dump();
}

interfaces::StatusTask avalonChangeOverclock(Cgminer& miner, interfaces::ControlRequest request) {
    const Json& config = request.Config;
    const auto data = config.is_object() ? config.find("data") : config.end();
    if (!config.is_object() || data == config.end() || !data->is_object()) {
        co_return common::fail("the data field is missing");
    }
    const auto name = data->find("profile_name");
    if (name == data->end() || !name->is_string()) {
        co_return common::fail("the profile_name field is missing");
    }
    const auto mode = modeNumber(name->get<std::string>());
    if (!mode) {
        co_return common::fail("avalonChangeOperatingMode");
    }
    auto message =
        co_await avalonAnswer(miner, *mode == 0 ? "0,workmode,set,0" : "0,workmode,set,1",
                              "MSG workmode not found or empty", "");
    if (!message) {
        co_return std::unexpected(message.error());
    }
    if (auto taken = modeTaken(*message, *mode); !taken) {
        co_return taken;
    }
    auto reboot = miner.table().internalRebootMiner(miner);
    if (auto rebooted = co_await std::move(reboot); !rebooted) {
        logger::warning().line(rebooted.error());
    }
    co_return common::ok();
}

}  // namespace cgminer
