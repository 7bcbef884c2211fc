// Firmware detection: the probes in their fixed order, first match wins. Each probe sends its
// own request, so a stock Antminer costs one VNish HTTP request, four "version" exchanges and one
// "stats" exchange.

#include <algorithm>

#include "common/go_format.h"
#include "common/text.h"
#include "device/cgminer/families.h"
#include "device/cgminer/fixed_answers.h"
#include "device/cgminer/stock/factory.h"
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

}  // namespace

asio::awaitable<void> setupFuncsByDeviceType(Cgminer& miner) {
    auto table = factoryColumn();
    miner.setTable(table);

    if (auto vnishModel = co_await vnishGetDeviceType(miner); vnishModel) {
        miner.setTable(vnishColumn());
        if (auto token = co_await vnishUpdateBearerToken(miner); !token) {
            logger::Println("vnishUpdateBearerToken error:", token.error());
        }
        logger::debug().print("create new NewCGMiner with vnish firmware");
        co_return;
    }
    if (auto avalon = co_await avalonIsTypeFirmware(miner); avalon && *avalon) {
        miner.setTable(avalonColumn());
        logger::debug().print("create new NewCGMiner with avalon firmware");
        co_return;
    }
    if (auto luxor = co_await luxorIsTypeFirmware(miner); luxor && *luxor) {
        miner.setTable(luxorColumn());
        miner.setLedStatus(false);
        logger::debug().print("create new NewCGMiner with luxor firmware");
        co_return;
    }
    if (auto braiins = co_await braiinsIsTypeFirmware(miner); braiins && *braiins) {
        miner.setTable(braiinsColumn());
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
        miner.setTable(table);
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
        miner.setTable(table);
    }
}

}  // namespace cgminer
