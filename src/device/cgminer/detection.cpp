// Firmware detection: the probes in their fixed order, first match wins. The probes read through
// one scope, so the "version" reply they all look at is fetched once: a stock Antminer costs one
// VNish HTTP request, one "version" and one "stats" exchange. What they read is handed to the
// record's first collection scope.

#include <algorithm>

#include "common/go_format.h"
#include "common/text.h"
#include "device/cgminer/avalon/avalon.h"
#include "device/cgminer/families.h"
#include "device/cgminer/fixed_answers.h"
#include "device/cgminer/stock/stock.h"
#include "device/cgminer/vnish/vnish.h"
#include "logger/logger.h"
#include "logger/stdout.h"

namespace cgminer {
namespace {

common::Operand errorOperand(const common::Status& status) {
    return status ? common::Operand(nullptr) : common::Operand(status.error());
}

bool isOlderModel(const std::string& model) {
    static constexpr std::string_view kOlder[] = {"S9", "T17", "T9", "S17", "L3"};
    return std::ranges::any_of(
        kOlder, [&](std::string_view name) { return model.find(name) != std::string::npos; });
}

std::string upperTrimmed(std::string text) {
    text = common::asciiUpper(text);
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

// The probes in order on `miner` (a read scope of `record`); the table goes to `record`.
asio::awaitable<void> probeFirmware(Cgminer& record, Cgminer& miner, FunctionTable table) {
    if (auto vnishModel = co_await vnishGetDeviceType(miner); vnishModel) {
        record.setTable(vnishColumn());
        if (auto token = co_await vnishUpdateBearerToken(miner); !token) {
            logger::Println("vnishUpdateBearerToken error:", token.error());
        }
        logger::debug().print("create new NewCGMiner with vnish firmware");
        co_return;
    }
    if (auto avalon = co_await avalonIsTypeFirmware(miner); avalon && *avalon) {
        record.setTable(avalonColumn());
        serialiseApiExchanges(record);
        logger::debug().print("create new NewCGMiner with avalon firmware");
        co_return;
    }
    if (auto luxor = co_await luxorIsTypeFirmware(miner); luxor && *luxor) {
        record.setTable(luxorColumn());
        miner.setLedStatus(false);
        logger::debug().print("create new NewCGMiner with luxor firmware");
        co_return;
    }
    if (auto braiins = co_await braiinsIsTypeFirmware(miner); braiins && *braiins) {
        record.setTable(braiinsColumn());
        logger::debug().print("create new NewCGMiner with braiins firmware");
        co_return;
    }

    auto stock = co_await factoryIsTypeFirmware(miner);
    const common::Status stockStatus =
        stock ? common::ok() : common::Status(std::unexpected(stock.error()));
    logger::Println("factoryIsTypeFirmware", stock.value_or(false), "err",
                    errorOperand(stockStatus));
    if (!stock) {
        table.internalGetDeviceType = &getDeviceTypeForUnknown;
        record.setTable(table);
        co_return;
    }
    auto model = co_await factoryGetDeviceType(miner);
    const common::Status modelStatus =
        model ? common::ok() : common::Status(std::unexpected(model.error()));
    logger::Println("factoryGetDeviceType", model.value_or(""), "err", errorOperand(modelStatus));
    if (!model) {
        co_return;
    }
    const auto deviceType = upperTrimmed(*model);
    logger::Println("deviceType", deviceType, "address", miner.host);
    if (isOlderModel(deviceType)) {
        logger::Println("deviceType same S9");
        bindOlderModelVariants(table);
        record.setTable(table);
    }
}

}  // namespace

asio::awaitable<void> setupFuncsByDeviceType(Cgminer& record) {
    auto table = factoryColumn();
    record.setTable(table);
    const auto scope = record.readScope();
    Cgminer& miner = *scope;
    co_await probeFirmware(record, miner, table);
    record.keepDetectionReplies(miner.memo());
}

}  // namespace cgminer
