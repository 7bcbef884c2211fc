// Avalon reads: each fetches its source from the miner (a reply the scope's readings share) and
// hands it to its decoder. Transport errors are logged as warnings and returned unchanged (the
// device type wraps them).

#include "device/cgminer/avalon/avalon.h"
#include "device/cgminer/avalon/avalon_decoders.h"
#include "device/cgminer/avalon/avalon_sending.h"
#include "device/cgminer/reply_values.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

// Not coroutines: the command texts are built outside any co_await expression.
interfaces::Task<SharedJson> version(Cgminer& miner) {
    return miner.readCGminerCommand("version", Json());
}
interfaces::Task<SharedJson> estats(Cgminer& miner) {
    return miner.readCGminerCommand("estats", Json());
}

// The decoded status of an "estats" reply; `label` names the warning of a transport failure.
interfaces::Task<avalon::StatusTable> readStatus(Cgminer& miner, std::string_view label) {
    auto exchange = estats(miner);
    auto reply = co_await std::move(exchange);
    if (!reply) {
        co_return std::unexpected(loggedFailure(reply.error(), label));
    }
    co_return avalon::statusTableOf(**reply);
}

interfaces::Task<SharedJson> readVersion(Cgminer& miner, std::string_view label) {
    auto exchange = version(miner);
    auto reply = co_await std::move(exchange);
    if (!reply) {
        co_return std::unexpected(loggedFailure(reply.error(), label));
    }
    co_return reply;
}

}  // namespace

interfaces::Task<std::string> avalonGetDeviceType(Cgminer& miner) {
    auto exchange = version(miner);
    auto reply = co_await std::move(exchange);
    if (!reply) {
        constexpr auto kLabel = "avalonGetDeviceType error on sendReadCGminerCommand";
        logger::warning().line(kLabel, reply.error());
        co_return common::fail(std::string(kLabel) + ": " + reply.error().message);
    }
    co_return avalon::decodeDeviceType(**reply);
}

interfaces::Task<std::string> avalonGetFirmwareVersion(Cgminer& miner) {
    auto reply =
        co_await readVersion(miner, "avalonGetFirmwareVersion error on sendReadCGminerCommand");
    if (!reply) {
        co_return std::unexpected(reply.error());
    }
    co_return avalon::decodeFirmwareVersion(**reply);
}

interfaces::Task<std::string> avalonGetMacAddress(Cgminer& miner) {
    auto reply = co_await readVersion(miner, "avalonGetMacAddress error on sendReadCGminerCommand");
    if (!reply) {
        co_return std::unexpected(reply.error());
    }
    co_return avalon::decodeMacAddress(**reply);
}

interfaces::Task<std::vector<interfaces::Pool>> avalonPools(Cgminer& miner) {
    auto exchange = miner.readCGminerCommand("pools", Json());
    auto reply = co_await std::move(exchange);
    if (!reply) {
        co_return std::unexpected(
            loggedFailure(reply.error(), "avalonPools error on sendReadCGminerCommand"));
    }
    auto decoded = avalon::decodePools(**reply);
    for (const auto& warning : decoded.warnings) {
        logger::warning().line(warning);
    }
    if (decoded.error) {
        co_return std::unexpected(*decoded.error);
    }
    co_return std::move(decoded.pools);
}

interfaces::Task<std::vector<interfaces::Chain>> avalonGetChains(Cgminer& miner) {
    auto status = co_await readStatus(miner, "");
    if (!status) {
        co_return std::unexpected(status.error());
    }
    auto chains = avalon::decodeChains(*status);
    if (chains) {
        logger::trace().print("chains", chainsText(*chains));
    }
    co_return chains;
}

interfaces::Task<interfaces::ChipTable> avalonGetChips(Cgminer& miner) {
    auto status = co_await readStatus(miner, "avalonGetChips error on sendReadCGminerCommand");
    if (!status) {
        co_return std::unexpected(status.error());
    }
    co_return avalon::decodeChipValues(*status, "PVT_V");
}

interfaces::Task<interfaces::ChipTable> avalonGetChipsTemp(Cgminer& miner) {
    auto status = co_await readStatus(miner, "avalonGetChipsTemp error on sendReadCGminerCommand");
    if (!status) {
        co_return std::unexpected(status.error());
    }
    co_return avalon::decodeChipValues(*status, "PVT_T");
}

interfaces::Task<std::vector<std::int64_t>> avalonGetFans(Cgminer& miner) {
    auto status = co_await readStatus(miner, "");
    if (!status) {
        co_return std::unexpected(status.error());
    }
    co_return avalon::decodeFans(*status);
}

interfaces::Task<bool> avalonGetCMGStatus(Cgminer& miner) {
    auto status = co_await readStatus(miner, "");
    if (!status) {
        co_return std::unexpected(status.error());
    }
    co_return avalon::decodeMiningState(*status);
}

interfaces::Task<std::string> avalonGetUptime(Cgminer& miner) {
    auto exchange = estats(miner);
    auto reply = co_await std::move(exchange);
    if (!reply) {
        co_return std::unexpected(
            loggedFailure(reply.error(), "avalonGetUptime error on sendReadCGminerCommand"));
    }
    co_return avalon::decodeUptime(**reply);
}

// The record as far as the read got is logged with the failure: the interface hands back the
// error alone.
interfaces::Task<interfaces::NetworkConfig> avalonGetNetworkStats(Cgminer& miner) {
    auto addressMessage = co_await avalonAnswer(miner, "0,ip", "MSG DNS not found or empty", "");
    if (!addressMessage) {
        co_return std::unexpected(addressMessage.error());
    }
    auto config = avalon::decodeAddressSettings(*addressMessage);
    if (!config) {
        co_return std::unexpected(config.error());
    }
    auto dnsMessage = co_await avalonAnswer(miner, "0,dns", "MSG DNS not found or empty", "");
    auto dns = dnsMessage ? avalon::decodeDnsServers(*dnsMessage)
                          : common::Result<std::string>(std::unexpected(dnsMessage.error()));
    if (!dns) {
        logger::debug().print("avalonGetNetworkStats read so far ", config->Ipaddress, " ",
                              config->Netmask, " ", config->Gateway);
        co_return std::unexpected(dns.error());
    }
    config->DNSServers = std::move(*dns);
    co_return config;
}

interfaces::Task<bool> avalonGetLedInfo(Cgminer& miner) {
    auto message = co_await avalonAnswer(miner, "0,led,1-255", "MSG led not found or empty",
                                         "avalonLedInfo error on sendReadCGminerCommand");
    if (!message) {
        co_return std::unexpected(message.error());
    }
    co_return avalon::decodeLedState(*message);
}

interfaces::Task<std::string> avalonGetSystemLog(Cgminer& miner) {
    auto exchange = miner.sendFactoryWriteCommand("/updatecglog.cgi", "GET", Json());
    auto page = co_await std::move(exchange);
    co_return page;
}

}  // namespace cgminer
