// Avalon commands over "ascset": the locate LED, stopping the hash boards and rebooting.

#include "device/cgminer/avalon/avalon.h"
#include "device/cgminer/avalon/avalon_decoders.h"
#include "device/cgminer/avalon/avalon_sending.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

constexpr auto kSetOk = "ASC 0 set OK";

interfaces::StatusTask switchLed(Cgminer& miner, std::string_view instruction,
                                 std::string_view label, std::string_view refused) {
    auto message = co_await avalonAnswer(miner, instruction, "MSG Led not found or empty", label);
    if (!message) {
        co_return std::unexpected(message.error());
    }
    if (*message != kSetOk) {
        co_return common::fail(std::string(refused));
    }
    co_return common::ok();
}

}  // namespace

interfaces::StatusTask avalonLedOn(Cgminer& miner) {
    return switchLed(miner, "0,led,1-1", "avalonLedOn error on sendReadCGminerCommand",
                     "LED not turned on");
}

interfaces::StatusTask avalonLedOff(Cgminer& miner) {
    return switchLed(miner, "0,led,1-0", "avalonLedOff error on sendReadCGminerCommand",
                     "LED not turned off");
}

interfaces::StatusTask avalonStopMining(Cgminer& miner) {
    auto message =
        co_await avalonAnswer(miner, "0,hashpower,0", "MSG stoped miner not found information", "");
    if (!message) {
        co_return std::unexpected(message.error());
    }
    if (*message != "ASC 0 set info: Power off hash now ...") {
        co_return common::fail("not Stoped mining");
    }
    co_return common::ok();
}

interfaces::StatusTask avalonRebootMiner(Cgminer& miner) {
    auto sending = avalonInstruct(miner, "0,reboot,0", "");
    co_return co_await std::move(sending);
}

}  // namespace cgminer
