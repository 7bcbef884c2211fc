/*
 * Pins the JSON form of the device records: key names, key order, the digits of numbers and what
 * empty fields look like. Records are written through the ordered JSON type, which keeps keys in
 * the order they were added, so comparing the dumped text checks the order too. Chain, Pool and
 * ControlRequest are also read back from JSON.
 */
#include "device/interfaces/records.h"

#include <gtest/gtest.h>

namespace {

using interfaces::Chain;
using interfaces::ControlRequest;
using interfaces::NetworkConfig;
using interfaces::Pool;
using OrderedJson = nlohmann::ordered_json;

TEST(Records, ChainWritesEveryKeyAndShortestFloats) {
    struct Case {
        Chain chain;
        std::string want;
    };
    // Widened to double, 124.1f would print as 124.0999984741211, so the expected texts demand the
    // shortest digits that identify the float. Whole values appear without a fraction, as 88 does.
    const Case cases[] = {
        {{},
         R"({"index":0,"rate":0,"voltage":0,"freq":0,"consumption":0,"HWErrors":0,"tempBoard":0,"tempChip":0})"},
        {{.Index = 2,
          .Rate = 124.1f,
          .Voltage = 88.0f,
          .Freq = 525,
          .Consumption = 3250.5f,
          .HWErrors = -1,
          .TempBoard = 73,
          .TempChip = -5},
         R"({"index":2,"rate":124.1,"voltage":88,"freq":525,"consumption":3250.5,"HWErrors":-1,"tempBoard":73,"tempChip":-5})"},
        {{.Rate = 37603.3f, .Voltage = 13.62f, .Freq = 0.5f, .Consumption = 1e-3f},
         R"({"index":0,"rate":37603.3,"voltage":13.62,"freq":0.5,"consumption":0.001,"HWErrors":0,"tempBoard":0,"tempChip":0})"},
        {{.Rate = 123456792.0f},  // shortest digits 1.2345679e8
         R"({"index":0,"rate":123456790,"voltage":0,"freq":0,"consumption":0,"HWErrors":0,"tempBoard":0,"tempChip":0})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OrderedJson(c.chain).dump(), c.want);
        // Short digits must lose nothing: 123456790 is not a float itself, but the nearest one is
        // 123456792, the value that was written.
        EXPECT_EQ(OrderedJson::parse(c.want).get<Chain>(), c.chain);
    }
}

TEST(Records, PoolAndNetworkConfigWriteEmptyTextsAsEmptyStrings) {
    EXPECT_EQ(
        OrderedJson(Pool{}).dump(),
        R"({"accepted":0,"acceptedDiff":"","priority":0,"rejected":0,"rejectedDiff":"","diff":"","status":"","stratumURL":"","url":"","user":""})");
    EXPECT_EQ(
        OrderedJson(NetworkConfig{.Hostname = "Antminer", .DHCP = true}).dump(),
        R"({"hostname":"Antminer","dhcp":true,"ipaddress":"","netmask":"","gateway":"","dnsservers":""})");
    const Pool pool{.Accepted = 7, .AcceptedDiff = "13500.000000", .URL = "stratum+tcp://p:3333"};
    EXPECT_EQ(OrderedJson(pool).get<Pool>(), pool);
}

TEST(Records, ControlRequestWithoutConfigHasNoTable) {
    const auto bare = nlohmann::json::parse(R"({"action":"led_on"})").get<ControlRequest>();
    EXPECT_EQ(bare.Action, "led_on");
    // A missing "config" reads as null and is written as an explicit null, so the key is present
    // either way.
    EXPECT_TRUE(bare.Config.is_null());
    EXPECT_EQ(OrderedJson(bare).dump(), R"({"action":"led_on","config":null})");

    const auto withConfig =
        nlohmann::json::parse(
            R"({"action":"change_password","config":{"new":"x","n":[1.0,2.5,1e3]}})")
            .get<ControlRequest>();
    // This table is a plain JSON object, which sorts its keys; that is why "n" comes before "new"
    // although it was sent after it.
    ASSERT_TRUE(withConfig.Config.is_object());
    // Decoded numbers are doubles: whole ones write back without a fraction.
    EXPECT_EQ(withConfig.Config.dump(), R"({"n":[1,2.5,1000],"new":"x"})");

    // A config that is neither missing nor an object is refused with an exception while the
    // request is being read.
    EXPECT_THROW(nlohmann::json::parse(R"({"action":"x","config":[1]})").get<ControlRequest>(),
                 nlohmann::json::type_error);
}

}  // namespace
