// The cloud's commands: each checks its parameters before anything is sent, then sends the write
// of the API the miner speaks. A refusal fails with the firmware's own text ("can't access write
// cmd" while the miner's writes are switched off).

#include "device/whatsminer/command_requests.h"
#include "device/whatsminer/whatsminer.h"
#include "device/whatsminer/whatsminer_session.h"

namespace whatsminer {
namespace {

using interfaces::StatusTask;
using interfaces::Task;

// The locate pattern: the red LED blinking.
Json blinkingRed() {
    // API 2 takes this object as it is, and API 3 takes it as the one element of a list; ledWrite
    // builds both forms.
    return Json{{"color", "red"}, {"period", 200}, {"duration", 100}, {"start", 0}};
}

// One write, on API 2 as `api2` with `parameters2`, on API 3 as `api3` with `param3`.
struct Write {
    // A command fills both forms before the miner's API is known; send picks one by the generation
    // and drops the other, so a change to one form usually needs its match in the other.
    std::string api2;
    // Null for a command without parameters, such as reboot.
    Json parameters2;
    std::string api3;
    Json param3;
    bool sealParam = false;      // API 3: the parameter travels encrypted
    bool droppedIsDone = false;  // the miner may go away before it answers
};

// Learns the generation first, since the form to send depends on it; when that fails, its error is
// returned and nothing is sent. The reader and the write are taken by value because the coroutine
// goes on using them after the caller's temporaries are gone.
StatusTask send(Reader reader, Write write) {
    auto learning = reader.generation();
    auto generation = co_await std::move(learning);
    if (!generation) {
        co_return std::unexpected(std::move(generation.error()));
    }
    // Api3 alone is singled out, so Legacy firmware gets the API 2 write as well.
    if (*generation == ApiGeneration::Api3) {
        auto writing = api3Write(reader.shared, std::move(write.api3), std::move(write.param3),
                                 write.sealParam, write.droppedIsDone);
        co_return co_await std::move(writing);
    }
    auto writing = api2Write(reader.shared, std::move(write.api2), std::move(write.parameters2),
                             write.droppedIsDone);
    co_return co_await std::move(writing);
}

// The host name the miner has now, for API 2's network command (which always sets one).
Task<std::string> currentHostname(Reader reader) {
    Json members{{"info", kMinerInfoMembers}};
    auto reading = reader.api2("get_miner_info", std::move(members));
    auto info = co_await std::move(reading);
    std::string hostname;
    if (info) {
        auto network = api2NetworkFrom(**info);
        if (network.value) {
            hostname = network.value->value("hostname", "");
        }
    }
    // The name is empty here when the read failed, when the network reading could not be used or
    // when the miner reports no name. The fixed name covers these cases, so the caller need not
    // handle them as errors.
    if (hostname.empty()) {
        hostname = "WhatsMiner";
    }
    co_return hostname;
}

// Switching on sends the blink pattern. Switching off sends "auto", wrapped in an object for API 2
// and as a bare text for API 3.
Write ledWrite(bool on) {
    Write write;
    write.api2 = "set_led";
    write.parameters2 = on ? blinkingRed() : Json{{"param", "auto"}};
    write.api3 = "set.system.led";
    // Json::array makes the one-element list explicit; braces alone around a single Json could be
    // taken for a copy of the object.
    write.param3 = on ? Json::array({blinkingRed()}) : Json("auto");
    return write;
}

// API 2 has a separate command for each action, while API 3 has one command with the action as its
// parameter: stopping is power_off on the one and set.miner.service with "stop" on the other.
Write serviceWrite(std::string api2, Json parameters2, const char* service) {
    Write write;
    write.api2 = std::move(api2);
    write.parameters2 = std::move(parameters2);
    write.api3 = "set.miner.service";
    write.param3 = service;
    return write;
}

}  // namespace

StatusTask Whatsminer::LedOn() {
    auto sending = send(reader(), ledWrite(true));
    co_return co_await std::move(sending);
}

StatusTask Whatsminer::ToggleLed() {
    auto sending = send(reader(), ledWrite(true));
    co_return co_await std::move(sending);
}

StatusTask Whatsminer::LedOff() {
    auto sending = send(reader(), ledWrite(false));
    co_return co_await std::move(sending);
}

StatusTask Whatsminer::RebootDevice() {
    Write write;
    write.api2 = "reboot";
    write.api3 = "set.system.reboot";
    // A reboot can cut the connection before the answer arrives, so a drop counts as success here.
    write.droppedIsDone = true;
    auto sending = send(reader(), std::move(write));
    co_return co_await std::move(sending);
}

// Restarts the mining service, not the whole device as RebootDevice does. droppedIsDone stays
// false, so a lost connection is no success here.
StatusTask Whatsminer::RebootMiner() {
    auto sending = send(reader(), serviceWrite("restart_btminer", nullptr, "restart"));
    co_return co_await std::move(sending);
}

StatusTask Whatsminer::StartMining() {
    auto sending = send(reader(), serviceWrite("power_on", nullptr, "start"));
    co_return co_await std::move(sending);
}

StatusTask Whatsminer::StopMining() {
    // The API 2 form alone carries a member here, and its value is the text "true", not a JSON
    // boolean.
    auto sending = send(reader(), serviceWrite("power_off", Json{{"respbefore", "true"}}, "stop"));
    co_return co_await std::move(sending);
}

StatusTask Whatsminer::ChangePassword(ControlRequest request) {
    auto change = passwordRequest(request.Config, "whatsminerChangePassword");
    if (!change) {
        co_return std::unexpected(std::move(change.error()));
    }
    Write write;
    write.api2 = "update_pwd";
    write.parameters2 = Json{{"old", change->current}, {"new", change->next}};
    write.api3 = "set.user.change_passwd";
    write.param3 = Json{{"account", kApi3Account}, {"new", change->next}, {"old", change->current}};
    // send passes this flag to api3Write alone; without it the old and the new password would
    // travel readable on API 3.
    write.sealParam = true;
    auto sending = send(reader(), std::move(write));
    auto sent = co_await std::move(sending);
    // The stored password changes after the miner has accepted the new one, because later writes
    // derive their keys from it; setPassword also drops the API 2 token made with the old one.
    // After an error the old password stays in use.
    if (sent) {
        shared_->setPassword(change->next);
    }
    co_return sent;
}

StatusTask Whatsminer::ChangeMinerConfig(ControlRequest request) {
    auto pools = poolsRequest(request.Config, "whatsminerChangeMinerConfig");
    if (!pools) {
        co_return std::unexpected(std::move(pools.error()));
    }
    Write write;
    write.api2 = "update_pools";
    write.parameters2 = Json::object();
    write.api3 = "set.miner.pools";
    write.param3 = Json::array();
    write.sealParam = true;
    // API 2 gets all kMaxPools slots, API 3 just the pools given. With one pool, pool1, worker1
    // and passwd1 are filled from it, the slots from 2 on carry a default PoolSetting, and param3
    // holds one object. A pool beyond kMaxPools would reach neither form.
    for (std::size_t i = 0; i < kMaxPools; ++i) {
        const auto n = std::to_string(i + 1);
        const PoolSetting pool = i < pools->size() ? (*pools)[i] : PoolSetting{};
        write.parameters2["pool" + n] = pool.url;
        write.parameters2["worker" + n] = pool.user;
        write.parameters2["passwd" + n] = pool.pass;
        if (i < pools->size()) {
            write.param3.push_back(
                {{"pool", pool.url}, {"worker", pool.user}, {"passwd", pool.pass}});
        }
    }
    auto sending = send(reader(), std::move(write));
    co_return co_await std::move(sending);
}

StatusTask Whatsminer::ChangeNetworkConfig(ControlRequest request) {
    auto setting = networkRequest(request.Config, "whatsminerChangeNetworkConfig");
    if (!setting) {
        co_return std::unexpected(std::move(setting.error()));
    }
    Write write;
    write.api2 = "net_config";
    write.api3 = "set.system.net_config";
    // The miner takes its new address and may go away before it answers.
    write.droppedIsDone = true;
    // With DHCP no address is sent, and no host name is looked up.
    if (setting->dhcp) {
        write.parameters2 = Json{{"param", "dhcp"}};
        write.param3 = "dhcp";
    } else {
        // Both APIs take one DNS server.
        const auto& dns = setting->dns.front();
        // The two forms name the same values differently: netmask and gateway here are mask and
        // gate in the API 2 form below.
        write.param3 = Json{{"ip", setting->ip},
                            {"netmask", setting->mask},
                            {"gateway", setting->gateway},
                            {"dns", dns}};
        // API 2 sets a host name with the address: the command's, else the miner's own.
        auto hostname = setting->hostname.value_or("");
        auto learning = reader().generation();
        const auto generation = co_await std::move(learning);
        // The API 3 form has no host member, so the miner is asked for its name just when the
        // command gave none and the write will go out on API 2. A generation that could not be
        // learned is not reported here; send asks for it again.
        if (hostname.empty() && generation && *generation != ApiGeneration::Api3) {
            auto asking = currentHostname(reader());
            hostname = (co_await std::move(asking)).value_or("WhatsMiner");
        }
        write.parameters2 = Json{{"ip", setting->ip},
                                 {"mask", setting->mask},
                                 {"gate", setting->gateway},
                                 {"dns", dns},
                                 {"host", hostname}};
    }
    auto sending = send(reader(), std::move(write));
    co_return co_await std::move(sending);
}

StatusTask Whatsminer::ChangeOverclock(ControlRequest request) {
    auto change = tuningRequest(request.Config, "whatsminerChangeOverclock");
    if (!change) {
        co_return std::unexpected(std::move(change.error()));
    }
    Write write;
    switch (change->kind) {
        case TuningChange::Kind::PowerMode:
            // The mode becomes part of the command name: "low" gives set_low_power without
            // parameters, while API 3 takes the mode as a value. A new mode therefore needs an API
            // 2 command of that name.
            write.api2 = "set_" + change->powerMode + "_power";
            write.api3 = "set.miner.power_mode";
            write.param3 = change->powerMode;
            break;
        case TuningChange::Kind::PowerLimit:
            write.api2 = "adjust_power_limit";
            // API 2 takes the number as text and API 3 as a number: a limit of 3300 goes out as
            // "3300" and as 3300.
            write.parameters2 = Json{{"power_limit", std::to_string(change->value)}};
            write.api3 = "set.miner.power_limit";
            write.param3 = change->value;
            // The miner restarts to apply a power limit.
            write.droppedIsDone = true;
            break;
        case TuningChange::Kind::Percent:
            // Unlike a power limit, a percentage leaves droppedIsDone false, so a lost connection
            // is no success.
            write.api2 = "set_power_pct";
            write.parameters2 = Json{{"percent", std::to_string(change->value)}};
            write.api3 = "set.miner.power_percent";
            write.param3 = Json{{"percent", change->value}, {"mode", "normal"}};
            break;
    }
    auto sending = send(reader(), std::move(write));
    co_return co_await std::move(sending);
}

}  // namespace whatsminer
