// Firmware detection against loopback miners: the probe order, the column bound, the
// older-model variants and the standard-output lines.

#include <gtest/gtest.h>

#include <iostream>

#include "device/cgminer/avalon/avalon.h"
#include "device/cgminer/braiins/braiins.h"
#include "device/cgminer/braiins/braiins_rest.h"
#include "device/cgminer/fixed_answers.h"
#include "device/cgminer/luxos/luxos.h"
#include "device/cgminer/stock/stock.h"
#include "device/cgminer/vnish/vnish.h"
#include "unit/device/cgminer/driver_fixture.h"
#include "unit/device/cgminer/loopback_miner.h"

namespace {

using namespace std::chrono_literals;

using cgminer::FunctionTable;
using testing_support::LoopbackMinerApi;
using testing_support::LoopbackMinerWeb;

FunctionTable olderStock() {
    auto table = cgminer::factoryColumn();
    cgminer::bindOlderModelVariants(table);
    return table;
}

FunctionTable unknownStock() {
    auto table = cgminer::factoryColumn();
    table.internalGetDeviceType = &cgminer::getDeviceTypeForUnknown;
    return table;
}

// What detection left in the record, and the answers of `probe` asked afterwards (the record
// lives only as long as the event loop that built it).
struct Detected {
    FunctionTable table;
    std::string family;
    std::string bearerToken;
    std::vector<std::string> answers;
    std::string output;
};

using Probe = std::function<asio::awaitable<std::vector<std::string>>(cgminer::Cgminer&)>;

Detected detect(const std::string& host, Probe probe = nullptr) {
    testing::internal::CaptureStdout();
    auto detected = testing_support::runCoroutine([&]() -> asio::awaitable<Detected> {
        auto miner = co_await cgminer::NewCGMiner(host, 4028, "root", "root", 2s, 2s);
        Detected result{miner->table(), miner->family(), miner->bearerToken()};
        if (probe) {
            result.answers = co_await probe(*miner);
        }
        co_return result;
    }());
    std::cout.flush();
    detected.output = testing::internal::GetCapturedStdout();
    return detected;
}

template <class T>
std::string text(const common::Result<T>& result) {
    if (!result) {
        return result.error().message;
    }
    if constexpr (std::is_same_v<T, std::string>) {
        return *result;
    } else {
        return "ok";
    }
}

std::string versionReply(const std::string& element) {
    return R"({"STATUS":[{"STATUS":"S","Code":22}],"VERSION":[)" + element + R"(],"id":1})";
}

TEST(Detection, ChoosesTheColumnByTheVersionReply) {
    struct Case {
        std::string name;
        std::string version;  // first VERSION element
        std::string type;     // STATS[0] "Type"; empty: no stats reply
        FunctionTable want;
        std::string wantFamily;  // the name the miner shows
        std::string wantOutput;
    };
    const Case cases[] = {
        {"stock S9j gets the older-model variants", R"({"BMMiner":"2.0.0"})", "Antminer S9j",
         olderStock(), "stock",
         "factoryIsTypeFirmware true err <nil>\nfactoryGetDeviceType Antminer S9j err <nil>\n"
         "deviceType ANTMINER S9J address 127.0.23.1\ndeviceType same S9\n"},
        {"S19j Pro is not an older model", R"({"BMMiner":"1.0.0"})", "Antminer S19j Pro (104Th)",
         cgminer::factoryColumn(), "stock",
         "factoryIsTypeFirmware true err <nil>\nfactoryGetDeviceType Antminer S19j Pro err <nil>\n"
         "deviceType ANTMINER S19J PRO address 127.0.23.1\n"},
        {"lower-case l3+ is upper-cased first", R"({"CGMiner":"4.9.0"})", " antminer l3+ ",
         olderStock(), "stock",
         "factoryIsTypeFirmware true err <nil>\nfactoryGetDeviceType antminer l3+ err <nil>\n"
         "deviceType ANTMINER L3+ address 127.0.23.1\ndeviceType same S9\n"},
        {"T17 too", R"({"BMMiner":"1.0.0"})", "Antminer T17+", olderStock(), "stock",
         "factoryIsTypeFirmware true err <nil>\nfactoryGetDeviceType Antminer T17+ err <nil>\n"
         "deviceType ANTMINER T17+ address 127.0.23.1\ndeviceType same S9\n"},
        {"BMMiner and LUXminer is LuxOS", R"({"BMMiner":"1.0.0","LUXminer":"2024.2.19"})",
         "Antminer S9", cgminer::luxorColumn(), "luxos", ""},
        // Its web server answers neither Braiins OS API (Digest everywhere): the model read
        // says what it answered.
        {"BOSer is Braiins OS", R"({"API":"3.7","BOSer":"boser-buildroot 0.1.0"})", "",
         cgminer::braiinsUnansweredColumn(), "braiins", ""},
        {"PROD is Avalon even with CGMiner", R"({"CGMiner":"4.11.1","PROD":"AvalonMiner 15-194"})",
         "", cgminer::avalonColumn(), "avalon", ""},
        {"stock whose model read fails keeps the stock column", R"({"BMMiner":"1.0.0"})", "",
         cgminer::factoryColumn(), "stock",
         "factoryIsTypeFirmware true err <nil>\nfactoryGetDeviceType  err STATS not found or "
         "empty\n"},
        {"no known member: unidentified", R"({"Miner":"x"})", "Antminer S19", unknownStock(),
         "stock",
         "factoryIsTypeFirmware false err factoryIsTypeFirmware error on find VERSION or "
         "BMMiner\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackMinerApi api("127.0.23.1");
        LoopbackMinerWeb web("127.0.23.1");  // stock web: Digest everywhere, no VNish API
        api.reply("version", versionReply(c.version));
        if (!c.type.empty()) {
            api.reply("stats", R"({"STATS":[{"Type":")" + c.type + R"("},{}],"id":1})");
        }
        const auto detected = detect("127.0.23.1");
        EXPECT_TRUE(detected.table == c.want);
        EXPECT_EQ(detected.family, c.wantFamily);
        EXPECT_EQ(detected.output, c.wantOutput);
    }
}

// The four checks of the "version" reply share one exchange.
TEST(Detection, StockDetectionCostsOneVersionAndOneStats) {
    LoopbackMinerApi api("127.0.23.2");
    api.reply("version", versionReply(R"({"BMMiner":"1.0.0"})"));
    api.reply("stats", R"({"STATS":[{"Type":"Antminer S19"},{}],"id":1})");
    detect("127.0.23.2");
    EXPECT_EQ(api.requests(),
              (std::vector<std::string>{R"({"command":"version"})", R"({"command":"stats"})"}));
}

TEST(Detection, NothingListeningLeavesAnUnidentifiedStockDriver) {
    const auto detected = detect(
        "127.0.23.3", [](cgminer::Cgminer& miner) -> asio::awaitable<std::vector<std::string>> {
            auto type = co_await miner.GetDeviceType();
            auto chains = co_await miner.GetChains();
            co_return std::vector<std::string>{text(type), text(chains)};
        });
    EXPECT_TRUE(detected.table == unknownStock());
    EXPECT_TRUE(detected.output.starts_with(
        "factoryIsTypeFirmware false err factoryIsTypeFirmware error on "
        "sendReadCGminerCommandfailed to dial: dial tcp 127.0.23.3:4028: connect: "))
        << detected.output;
    ASSERT_EQ(detected.answers.size(), 2u);
    EXPECT_EQ(detected.answers[0], "device type cannot be determined");
    EXPECT_TRUE(detected.answers[1].starts_with(
        "factoryGetChains error on sendReadCGminerCommandfailed to dial: "));
}

TEST(Detection, VnishIsTriedFirstAndKeptWhenItsTokenFails) {
    for (const bool tokenWorks : {true, false}) {
        SCOPED_TRACE(tokenWorks ? "token" : "no token");
        LoopbackMinerApi api("127.0.23.4");
        api.reply("version", versionReply(R"({"BMMiner":"1.0.0"})"));
        LoopbackMinerWeb web("127.0.23.4", "root", /*open=*/true);
        web.page("/api/v1/info", R"({"miner":"Antminer S21 Pro","fw_name":"Vnish"})");
        if (tokenWorks) {
            web.page("/api/v1/unlock", R"({"token":"t0k3n"})");
        }
        const auto detected = detect(
            "127.0.23.4", [](cgminer::Cgminer& miner) -> asio::awaitable<std::vector<std::string>> {
                auto type = co_await miner.GetDeviceType();
                co_return std::vector<std::string>{text(type)};
            });
        EXPECT_TRUE(detected.table == cgminer::vnishColumn());
        EXPECT_TRUE(api.requests().empty());
        EXPECT_EQ(detected.bearerToken, tokenWorks ? "t0k3n" : "");
        if (tokenWorks) {
            EXPECT_EQ(detected.output, "");
        } else {
            EXPECT_TRUE(detected.output.starts_with("vnishUpdateBearerToken error: "))
                << detected.output;
        }
        EXPECT_EQ(detected.answers, (std::vector<std::string>{"Antminer S21 Pro"}));
        const auto unlock = web.requests()[1];
        EXPECT_EQ(unlock.path, "/api/v1/unlock");
        EXPECT_EQ(unlock.body, R"({"pw":"root"})");
        EXPECT_EQ(unlock.header("Content-Type"), "application/json");
    }
}

}  // namespace
