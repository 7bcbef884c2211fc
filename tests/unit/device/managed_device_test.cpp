/*
 * Exercises ManagedDevice around a canned miner whose answers each test sets. The test keeps its
 * own pointer to the miner, so it can change an answer after wrapping and see what the next call
 * makes of it. Covered are the forwarding and logging of failures, the separation of concurrent
 * collections, and the snapshot that each collection leaves behind.
 */
#include "device/managed_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "canned_miner.h"
#include "device_test_support.h"
#include "support/log_capture.h"

namespace {

using namespace std::chrono_literals;
using device_test::CannedMiner;
using device_test::run;

std::shared_ptr<device::ManagedDevice> deviceAround(std::shared_ptr<CannedMiner> miner) {
    return std::make_shared<device::ManagedDevice>(
        std::move(miner), 4, "0.0.0.0", device::ConfigDevice{}, device_test::testEnvironment({}));
}

TEST(ManagedDevice, CommandFailuresAreLoggedAndHandedBackUnchanged) {
    using Command = std::function<interfaces::StatusTask(device::Device&)>;
    const interfaces::ControlRequest request{.Action = "change_password"};
    // Each entry calls through the device::Device interface. The lambdas hold the request by
    // reference, which works because it outlives every run below.
    const std::pair<const char*, Command> commands[] = {
        {"ChangeMinerConfig", [&](device::Device& d) { return d.ChangeMinerConfig(request); }},
        {"ChangeNetworkConfig", [&](device::Device& d) { return d.ChangeNetworkConfig(request); }},
        {"ChangeOverclock", [&](device::Device& d) { return d.ChangeOverclock(request); }},
        {"ChangePassword", [&](device::Device& d) { return d.ChangePassword(request); }},
        {"LedOff", [](device::Device& d) { return d.LedOff(); }},
        {"LedOn", [](device::Device& d) { return d.LedOn(); }},
        {"RebootDevice", [](device::Device& d) { return d.RebootDevice(); }},
        {"RebootMiner", [](device::Device& d) { return d.RebootMiner(); }},
        {"StartMining", [](device::Device& d) { return d.StartMining(); }},
        {"StopMining", [](device::Device& d) { return d.StopMining(); }},
        {"ToggleLed", [](device::Device& d) { return d.ToggleLed(); }},
    };
    for (const auto& [name, command] : commands) {
        // Log and miner are new for each command, so the message list at the end belongs to this
        // command alone.
        test_support::LogCapture log;
        auto miner = std::make_shared<CannedMiner>();
        auto device = deviceAround(miner);
        // The successful run comes first and must log nothing; otherwise the exact comparison with
        // a single message below would fail.
        EXPECT_TRUE(run(command(*device)).has_value()) << name;
        // One canned result answers whichever command is called, so the name in the text ties the
        // failure to this round.
        miner->command = common::fail(std::string(name) + " refused by the miner");
        const auto result = run(command(*device));
        ASSERT_FALSE(result.has_value()) << name;
        EXPECT_EQ(result.error().message, std::string(name) + " refused by the miner");
        EXPECT_EQ(log.messages(), std::vector<std::string>{result.error().message}) << name;
    }
}

TEST(ManagedDevice, ChecksAskTheMinerEachTime) {
    test_support::LogCapture log;
    auto miner = std::make_shared<CannedMiner>();
    auto device = deviceAround(miner);
    EXPECT_EQ(run(device->GetCheckPassword()), true);
    EXPECT_EQ(run(device->GetMacAddress()), "C8:11:16:00:1A:7E");
    // The MAC changes behind the device's back; a cached value would still end in 7E.
    miner->mac = "C8:11:16:00:1A:7F";
    EXPECT_EQ(run(device->GetMacAddress()), "C8:11:16:00:1A:7F");
    miner->passwordAccepted = common::fail("401 Unauthorized");
    EXPECT_EQ(run(device->GetCheckPassword()), std::unexpected(common::Error{"401 Unauthorized"}));
    // The list is exact: of the four checks only the refused one leaves a message.
    EXPECT_EQ(log.messages(), std::vector<std::string>{"401 Unauthorized"});
    EXPECT_EQ(device->GetID(), 4);
    EXPECT_EQ(device->GetIP(), "0.0.0.0");
}

TEST(ManagedDevice, ConcurrentPayloadsEachShowExactlyOneCollection) {
    auto miner = std::make_shared<CannedMiner>();
    std::atomic<int> collections{0};
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    // Each collection numbers itself in the firmware and uptime texts and lingers at its start
    // long enough for the other GetPayload to arrive.
    miner->onCollectionStart = [&]() -> asio::awaitable<void> {
        const int now = ++running;
        // Keeps the highest number of collections seen running at once.
        mostRunning = std::max(mostRunning.load(), now);
        const int number = ++collections;
        // The firmware text is set before the pause and the uptime after it. If two collections
        // overlapped, the second would overwrite the firmware during the first one's pause, and a
        // payload could pair "collection 2" with "1s".
        miner->firmware = "collection " + std::to_string(number);
        asio::steady_timer timer(co_await asio::this_coro::executor, 20ms);
        co_await timer.async_wait(asio::use_awaitable);
        miner->uptime = std::to_string(number) + "s";
    };
    miner->onCollectionEnd = [&] { --running; };
    auto device = deviceAround(miner);

    // The lambda is a named variable because its coroutine reaches the captured device through it;
    // a temporary would be gone while the coroutine still ran.
    auto both = [&]() -> asio::awaitable<std::pair<std::string, std::string>> {
        using namespace asio::experimental::awaitable_operators;
        auto [first, second] = co_await (device->GetPayload() && device->GetPayload());
        co_return std::pair{first.value_or(""), second.value_or("")};
    };
    const auto [first, second] = run(both(), 3);

    // One at a time, yet two in total: the second call waits for the first and then collects anew
    // instead of sharing its result.
    EXPECT_EQ(mostRunning.load(), 1);
    EXPECT_EQ(collections.load(), 2);
    std::set<std::string> seen;
    for (const auto& payload : {first, second}) {
        const auto json = nlohmann::json::parse(payload);
        const auto firmware = json["firmwareVersion"].get<std::string>();
        // The number follows the last space, so "collection 2" gives "2" and the uptime must read
        // "2s".
        const auto number = firmware.substr(firmware.rfind(' ') + 1);
        EXPECT_EQ(json["uptime"], number + "s") << payload;
        seen.insert(number);
    }
    // The two payloads must come from different collections, in whichever order they finished.
    EXPECT_EQ(seen, (std::set<std::string>{"1", "2"}));
}

}  // namespace

namespace {

interfaces::Pool pool(std::string url, std::string status, std::int64_t priority) {
    interfaces::Pool p;
    p.URL = std::move(url);
    p.Status = std::move(status);
    p.Priority = priority;
    return p;
}

}  // namespace

TEST(ManagedDevice, EachCollectionLeavesASnapshotOfWhatTheMinerAnswered) {
    test_support::LogCapture log;
    auto miner = std::make_shared<CannedMiner>();
    // The totals expected below are sums over these boards: 34000.5 + 35000.25 = 69000.75 for the
    // rate and 1100 + 1050 = 2150 for the power.
    miner->chains = std::vector<interfaces::Chain>{
        {.Index = 0, .Rate = 34000.5f, .Consumption = 1100, .TempChip = 71},
        {.Index = 1, .Rate = 35000.25f, .Consumption = 1050, .TempChip = 0},  // no reading
    };
    // A chip reading hotter than either board's, and the driver's "no sensor" value.
    miner->chipsTemp = interfaces::ChipTable{{70, 74, 0}, {69, 255}};
    miner->fans = std::vector<std::int64_t>{5400, 5520};
    // Each wrong choice has its decoy: the backup is listed first but has the higher priority
    // number, and the dead pool shares priority 0 with the main one and precedes it. Only a living
    // pool with the lowest number is right.
    miner->pools = std::vector<interfaces::Pool>{pool("stratum+tcp://backup:3333", "Alive", 1),
                                                 pool("stratum+tcp://dead:3333", "Dead", 0),
                                                 pool("stratum+tcp://main:3333", "Alive", 0)};
    auto device = deviceAround(miner);
    // Wrapping a miner collects nothing, so there is no snapshot until the first payload.
    EXPECT_EQ(device->LastCollection(), nullptr);

    const auto before = std::chrono::system_clock::now();
    ASSERT_TRUE(run(device->GetPayload()));
    const auto first = device->LastCollection();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->answered);
    EXPECT_EQ(first->failedReadings, 0);
    EXPECT_GE(first->collectedAt, before);
    EXPECT_DOUBLE_EQ(first->hashRate, 69000.75);
    EXPECT_DOUBLE_EQ(first->power, 2150);
    // The maximum comes from the chip table, where 74 beats the boards' 71; the 255 must not count
    // as a temperature.
    EXPECT_EQ(first->maxChipTemp, 74.0);
    // One value per board, taken from its TempChip, with the 0 of the second board kept in place.
    EXPECT_EQ(first->chipTemps, (std::vector<std::int64_t>{71, 0}));
    EXPECT_EQ(first->fans, (std::vector<std::int64_t>{5400, 5520}));
    EXPECT_EQ(first->activePool, "stratum+tcp://main:3333");
    EXPECT_EQ(first->model, "Mock");

    // The miner goes silent: every reading falls back, and the snapshot says so.
    const common::Error gone{"dial tcp: connection refused"};
    miner->firmware = std::unexpected(gone);
    miner->chains = std::unexpected(gone);
    miner->deviceType = std::unexpected(gone);
    miner->uptime = std::unexpected(gone);
    miner->pools = std::unexpected(gone);
    miner->fans = std::unexpected(gone);
    // The payload still succeeds when readings fail; only the snapshot tells that the miner was
    // silent.
    ASSERT_TRUE(run(device->GetPayload()));
    const auto second = device->LastCollection();
    EXPECT_FALSE(second->answered);
    // One for each of the six answers replaced above. The chip temperatures were left alone and do
    // not count.
    EXPECT_EQ(second->failedReadings, 6);
    EXPECT_EQ(second->hashRate, 0);
    // The first snapshot is untouched: readers keep what they took.
    EXPECT_TRUE(first->answered);

    // Other firmware at the address answers a few readings but not as this driver's miner: the
    // model reading decides.
    miner->uptime = "1m 2s";
    // Firmware, uptime and pools answer again, while the model, the boards and the fans still
    // fail.
    miner->firmware = "2024.1";
    miner->pools = std::vector<interfaces::Pool>{};
    ASSERT_TRUE(run(device->GetPayload()));
    EXPECT_FALSE(device->LastCollection()->answered);
    // Only the model comes back; boards and fans still fail, and yet that is enough for the
    // collection to count as answered.
    miner->deviceType = "Mock";
    ASSERT_TRUE(run(device->GetPayload()));
    EXPECT_TRUE(device->LastCollection()->answered);
}
