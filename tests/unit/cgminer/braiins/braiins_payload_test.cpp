// A whole collection of a simulated Braiins OS miner, through the device layer, as the payload
// the cloud receives: byte for byte, for the 24.09 and the 22.08 answers.

#include "braiins_farm.h"
#include "device/construction.h"
#include "support/golden.h"
#include "unit/cgminer/replay.h"
#include "unit/device/device_test_support.h"

namespace braiins_test {
namespace {

TEST_F(BraiinsFarm, AWholeCollectionIsThePayloadTheCloudExpects) {
    struct Case {
        int miner;
        const char* golden;
        double uptimeSeconds;  // the recorded miner's
    };
    const Case cases[] = {
        {15, "payload_24.09.json", 717641},
        {16, "payload_22.08.json", 1189},
    };
    device_test::ArpTable noArpEntries;
    auto environment = device_test::testEnvironment(noArpEntries);
    const device::ConfigDevice config{.TimeoutRequest = 5s, .TimeoutCacheLog = 5s};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        // Readings taken at a fixed time, so that the uptime is the recorded one.
        const auto started = state(c.miner)["minerStartedAt"].get<std::int64_t>();
        patch(c.miner, {{"clockMs", started + static_cast<std::int64_t>(c.uptimeSeconds * 1000)}});
        auto built = device_test::run(
            device::NewDevice(environment, address(c.miner), "root", "root", 7, config));
        ASSERT_TRUE(built.has_value()) << built.error().message;
        const auto payload = device_test::run((*built)->GetPayload());
        ASSERT_TRUE(payload.has_value()) << payload.error().message;
        EXPECT_TRUE(test_support::matchesGolden(
            *payload, test_support::golden(std::string("braiins/") + c.golden)));
    }
}

}  // namespace
}  // namespace braiins_test
