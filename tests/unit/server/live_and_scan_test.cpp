// The live state, /metrics, scans as jobs, the log in pages and the console's compressed files,
// through the service on loopback with stand-ins for the controller, the scan and the miners.

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "logger/logger.h"
#include "raw_client.h"
#include "server/log_pages.h"
#include "server/metrics_text.h"
#include "service_fixture.h"

namespace {

using nlohmann::json;
using server_test::kGoodToken;
using namespace std::chrono_literals;

// Only the chip temperature follows `answered`; hash rate, fans, power and pool are filled in even
// for a miner that gave no answer. That is deliberate test data: the tests below check that such
// readings do not reach the API or the metrics.
device::LiveSnapshot snapshot(bool answered, std::chrono::system_clock::time_point at,
                              double hashRate = 0) {
    auto live = std::make_shared<device::LiveState>();
    live->answered = answered;
    live->collectedAt = at;
    live->duration = 300ms;
    live->hashRate = hashRate;
    live->maxChipTemp = answered ? std::optional(71.0) : std::nullopt;
    live->chipTemps = {68, 71};
    live->fans = {5400, 5520};
    live->power = 3250;
    live->activePool = "stratum+tcp://pool.example:3333";
    live->model = "Antminer S19j Pro";
    return live;
}

// All times are taken from one `now`, so the ages are exact relative to each other. Tests reach
// these miners by index (`devices[3]` is id 4), so the order of the rows matters, and the counts
// expected in several tests change with any row added here.
server::LiveReport farmReport() {
    const auto now = std::chrono::system_clock::now();
    server::LiveReport report;
    report.period = 5s;
    report.publications = 42;
    // These two counters and the number of rows come back as plain metrics in
    // MetricsCarryStableLabelsAndOnlyRealReadings: 42, 3 and 5.
    report.missedPeriods = 3;
    // Answering now; answering but with the wrong password; silent for 40 s (its collection
    // hangs); answered nothing at its last collection; not built at all.
    report.devices = {
        {1, "10.0.0.10", "AA:00:00:00:00:01", "s19jpro", true, true, true,
         snapshot(true, now - 1s, 104000), now - 1s},
        {2, "10.0.0.9", "AA:00:00:00:00:02", "s9", false, true, false, snapshot(true, now - 2s),
         now - 2s},
        {3, "10.0.0.11", "AA:00:00:00:00:03", "l3", true, true, false, snapshot(true, now - 40s),
         now - 40s},
        {4, "10.0.0.12", "AA:00:00:00:00:04", "l3", true, true, false, snapshot(false, now - 1s),
         now - 90s},
        {5, "10.0.0.13", "AA:00:00:00:00:05", "s9", true, false, false, nullptr, {}},
    };
    return report;
}

// Base for the tests that need a signed-in console. The token is stored before `start()`, because
// without one the state and scan routes answer 401.
class LiveAndScan : public server_test::ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        storeToken(kGoodToken);
    }
};

TEST_F(LiveAndScan, LiveStateTellsOfflineMinersFromAnsweringOnes) {
    controller->setReport(farmReport());
    start();
    const auto answer = get("/api/v1/devices/state");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
    const auto result = json::parse(answer->body)["result"];
    EXPECT_EQ(result["period_ms"], 5000);
    // The counts mix two views, so they do not add up to the number of miners: id 1 is counted
    // under both "ok" and "hashing". By status alone they do: 1 ok, 1 with invalid credentials and
    // 3 offline make 5.
    EXPECT_EQ(result["counts"], (json{{"ok", 1},
                                      {"hashing", 1},
                                      {"sleeping", 0},
                                      {"degraded", 0},
                                      {"invalid_credentials", 1},
                                      {"offline", 3}}));
    // Collected into a map by id, so this comparison does not depend on the order of the answer.
    // Miner 3 is the telling case: its last snapshot says it answered, but at 40 s old against a 5
    // s period it counts as offline.
    std::map<int, std::string> status;
    for (const auto& device : result["devices"]) {
        status[device["id"]] = device["status"];
    }
    EXPECT_EQ(status, (std::map<int, std::string>{{1, "ok"},
                                                  {2, "invalid_credentials"},
                                                  {3, "offline"},
                                                  {4, "offline"},
                                                  {5, "offline"}}));
    const auto& first = result["devices"][0];
    EXPECT_EQ(first["hashrate"], 104000);
    EXPECT_EQ(first["max_chip_temp"], 71);
    EXPECT_EQ(first["fans"], json({5400, 5520}));
    EXPECT_EQ(first["pool"], "stratum+tcp://pool.example:3333");
    // A miner whose last collection got no answer keeps the time it last answered, and shows no
    // readings from the fallbacks.
    const auto& silent = result["devices"][3];
    // Miner 4 was collected 1 s ago without an answer and last answered 90 s ago; `last_seen` has
    // to come from the second time. Its rate is null and not 0, so a silent miner cannot be taken
    // for one that stands still.
    EXPECT_TRUE(silent["last_seen"].is_number());
    EXPECT_TRUE(silent["hashrate"].is_null());
    EXPECT_TRUE(result["devices"][4]["last_seen"].is_null());
}

// Six answering miners of two algorithms and one that is away: each one's state and since
// when, its rate in hashes per second and the unit its type is shown in, a total per algorithm,
// and the cloud link as the exchanges found it; /metrics says the same.
TEST_F(LiveAndScan, StatesUnitsTotalsAndTheCloudLink) {
    const auto now = std::chrono::system_clock::now();
    // Ten minutes back, well apart from the 1 s age of the snapshots, so a `state_since` taken
    // from the collection time would fail the comparison.
    const auto since = now - 10min;
    struct Miner {
        const char* code;
        // The unit depends on the model: 95000 for the first row means GH/s and gives 95e12 hashes
        // per second, while 504 for the scrypt row means MH/s and gives 504e6.
        double rate;  // as the driver reads it
        int reported, hashing;
        // Empty where no nominal rate is known; the rate then cannot count against the miner, as
        // the fifth row shows by being "hashing".
        std::optional<double> nominal;
        bool mining;
        const char* state;
        const char* algorithm;
        double hashes;
        const char* unit;
    };
    // Each row isolates a reason for its state. Row 2 has one of three boards not hashing; row 3
    // has every board hashing but only 6700 of 13500, about half the nominal rate; row 4 has no
    // rate and no hashing board although `mining` is true; row 6 has full rate and boards but
    // `mining` is false, which alone makes it sleeping.
    const Miner miners[] = {
        {"antminer_s19", 95000, 3, 3, 95000, true, "hashing", "sha256", 95e12, "TH/s"},
        {"antminer_s19k_pro", 80000, 3, 2, 120000, true, "degraded", "sha256", 80e12, "TH/s"},
        {"antminer_s9", 6700, 3, 3, 13500, true, "degraded", "sha256", 6.7e12, "TH/s"},
        {"antminer_s19j_pro", 0, 3, 0, std::nullopt, true, "sleeping", "sha256", 0, "TH/s"},
        {"antminer_l3_plus", 504, 4, 4, std::nullopt, true, "hashing", "scrypt", 504e6, "MH/s"},
        {"antminer_l7", 9500, 4, 4, 9500, false, "sleeping", "scrypt", 9.5e9, "GH/s"},
    };
    server::LiveReport report;
    report.period = 5s;
    std::int64_t id = 0;
    for (const auto& miner : miners) {
        auto live = snapshot(true, now - 1s, miner.rate);
        // A snapshot points to a const state, but `snapshot()` created the object itself as
        // non-const, so writing through the cast is well defined. It is done before the report is
        // handed to the controller, while nobody else reads the state.
        auto editable = std::const_pointer_cast<device::LiveState>(live);
        editable->boardsKnown = true;
        editable->boardsReported = miner.reported;
        editable->boardsHashing = miner.hashing;
        editable->nominalRate = miner.nominal;
        editable->mining = miner.mining;
        editable->power = 1000;
        // Built only after the edits above, since `conditionOf` works out the condition from the
        // board counts, the rates and `mining` as they stand at this moment.
        server::DeviceLive device{.id = ++id,
                                  .ip = "10.0.1." + std::to_string(id),
                                  .model = miner.code,
                                  .correctPassword = true,
                                  .running = true,
                                  .last = live,
                                  .lastAnswered = now - 1s,
                                  .condition = device::conditionOf(*live),
                                  .conditionSince = since};
        report.devices.push_back(device);
    }
    // The seventh miner is away. Its `lastAnswered` (10 min ago) and `conditionSince` (2 min ago)
    // differ on purpose, so the check of `state_since` below shows which of the two is reported.
    report.devices.push_back({.id = ++id,
                              .ip = "10.0.1.99",
                              .model = "antminer_l7",
                              .correctPassword = true,
                              .running = false,
                              .last = snapshot(false, now - 1s),
                              .lastAnswered = since,
                              .condition = device::Condition::Unanswered,
                              .conditionSince = now - 2min});
    controller->setReport(report);
    transport::CloudLink link;
    // The time given here must come back as the link's "since", and the text as its "last_error".
    link.unreachable("Empty reply from server", since);
    // `deps` keeps a pointer, so the later `link.reached()` shows in the answers of the running
    // service without a restart.
    deps.cloudLink = &link;
    start();

    const auto answer = get("/api/v1/devices/state");
    ASSERT_TRUE(answer);
    const auto result = json::parse(answer->body)["result"];
    // The API gives times as whole milliseconds since the epoch, so the expected values are cut
    // down the same way before comparing.
    const auto millis = [](std::chrono::system_clock::time_point at) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    };
    // Relies on the answer keeping the order of the report: the six rows of the table first, the
    // miner that is away at index 6.
    for (std::size_t i = 0; i < std::size(miners); ++i) {
        const auto& miner = miners[i];
        const auto& device = result["devices"][i];
        SCOPED_TRACE(miner.code);
        EXPECT_EQ(device["state"], miner.state);
        EXPECT_EQ(device["state_since"], millis(since));
        EXPECT_EQ(device["status"], "ok");
        EXPECT_EQ(device["algorithm"], miner.algorithm);
        EXPECT_DOUBLE_EQ(device["hashrate_hs"].get<double>(), miner.hashes);
        EXPECT_EQ(device["hashrate_unit"], miner.unit);
        EXPECT_EQ(device["boards_reported"], miner.reported);
        EXPECT_EQ(device["boards_hashing"], miner.hashing);
    }
    const auto& away = result["devices"][6];
    EXPECT_EQ(away["state"], "offline");
    EXPECT_EQ(away["state_since"], millis(now - 2min));
    EXPECT_TRUE(away["hashrate_hs"].is_null());
    // The unit comes from the model and not from a reading, so it is there even when the rate is
    // null.
    EXPECT_EQ(away["hashrate_unit"], "GH/s");
    // Six miners with status "ok" and one offline make the seven; the six split evenly by state
    // into two hashing, two sleeping and two degraded.
    EXPECT_EQ(result["counts"], (json{{"ok", 6},
                                      {"hashing", 2},
                                      {"sleeping", 2},
                                      {"degraded", 2},
                                      {"invalid_credentials", 0},
                                      {"offline", 1}}));
    ASSERT_EQ(result["totals"].size(), 2u);
    EXPECT_EQ(result["totals"][0]["algorithm"], "scrypt");
    EXPECT_EQ(result["totals"][0]["unit"], "GH/s");
    // The sleeping miner's rate is part of the sum: 504e6 + 9.5e9 = 10.004e9. The total is shown
    // in GH/s although one of its miners is shown in MH/s.
    EXPECT_DOUBLE_EQ(result["totals"][0]["hashrate_hs"].get<double>(), 504e6 + 9.5e9);
    // The miner that is away is counted here, as the third scrypt miner, though it adds neither
    // rate nor power.
    EXPECT_EQ(result["totals"][0]["miners"], 3);
    // Two answering miners at 1000 W. The 3250 W in the absent miner's snapshot must stay out,
    // otherwise this would be 5250.
    EXPECT_EQ(result["totals"][0]["power_w"], 2000);
    EXPECT_EQ(result["totals"][1]["algorithm"], "sha256");
    EXPECT_DOUBLE_EQ(result["totals"][1]["hashrate_hs"].get<double>(), 95e12 + 80e12 + 6.7e12);
    EXPECT_EQ(result["cloud"], (json{{"state", "reconnecting"},
                                     {"since", millis(since)},
                                     {"last_error", "Empty reply from server"}}));

    const auto text = get("/metrics")->body;
    // The state is written as one series per state name, 1 for the current one and 0 for the
    // others, so a query can select a state by label. Both values are checked for the same miner.
    EXPECT_NE(text.find("vetra_miner_state{device_id=\"2\",address=\"10.0.1.2\",model=\""
                        "antminer_s19k_pro\",state=\"degraded\"} 1\n"),
              std::string::npos);
    EXPECT_NE(text.find("vetra_miner_state{device_id=\"2\",address=\"10.0.1.2\",model=\""
                        "antminer_s19k_pro\",state=\"hashing\"} 0\n"),
              std::string::npos);
    EXPECT_NE(text.find("vetra_miner_hashrate_hashes_per_second{device_id=\"5\",address=\""
                        "10.0.1.5\",model=\"antminer_l3_plus\",algorithm=\"scrypt\"} 5.04e+08\n"),
              std::string::npos);
    // The same rate in the older unit of this family: 504 MH/s is 0.504 GH/s, whatever unit the
    // driver reads.
    EXPECT_NE(text.find("vetra_miner_hashrate_ghs{device_id=\"5\",address=\"10.0.1.5\",model=\""
                        "antminer_l3_plus\"} 0.504\n"),
              std::string::npos);
    EXPECT_NE(
        text.find("vetra_hashrate_total_hashes_per_second{algorithm=\"scrypt\"} 1.0004e+10\n"),
        std::string::npos);
    EXPECT_NE(text.find("vetra_cloud_link_up 0\n"), std::string::npos);

    // Both routes read the link at the time of the request, so the change shows in the next answer
    // of each.
    link.reached();
    EXPECT_EQ(json::parse(get("/api/v1/devices/state")->body)["result"]["cloud"]["state"],
              "connected");
    EXPECT_NE(get("/metrics")->body.find("vetra_cloud_link_up 1\n"), std::string::npos);
}

TEST_F(LiveAndScan, LiveStateIsGatedAndTheLocalScrapeIsNot) {
    start();
    // Takes away the token stored by SetUp, which leaves the service as it is before anybody
    // signed in.
    ASSERT_TRUE(store->DeleteToken(1));
    for (const auto* path : {"/api/v1/devices/state", "/api/v1/scan/progress"}) {
        const auto answer = get(path);
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->status, 401) << path;
        // The refusal carries no body, so nothing about the miners or a scan leaks into it.
        EXPECT_EQ(answer->body, "") << path;
    }
    // The console learns the panel address before anybody signed in, and a Prometheus beside
    // the hub scrapes it from the start.
    EXPECT_EQ(get("/api/v1/console")->status, 200);
    EXPECT_EQ(get("/metrics")->status, 200);
}

TEST_F(LiveAndScan, MetricsCarryStableLabelsAndOnlyRealReadings) {
    auto report = farmReport();
    report.devices[1].model = "s9 \"b\"\\x";  // a label value that needs escaping
    report.devices[3].unanswered = 7;
    // Called directly and without a service, so the report can hold values that are awkward to
    // bring about otherwise, such as the quotes and the backslash in the model.
    const auto text = server::metricsText(report, std::chrono::system_clock::now());
    EXPECT_NE(
        text.find("vetra_miner_up{device_id=\"1\",address=\"10.0.0.10\",model=\"s19jpro\"} 1\n"),
        std::string::npos);
    EXPECT_NE(text.find("vetra_miner_up{device_id=\"4\",address=\"10.0.0.12\",model=\"l3\"} 0\n"),
              std::string::npos);
    // Quotes and backslashes each get a backslash in front, as the Prometheus text format demands
    // of label values; unescaped, the quote would end the label early.
    EXPECT_NE(text.find("model=\"s9 \\\"b\\\"\\\\x\""), std::string::npos);
    // Fans are numbered from 0, so fan "1" is the second of {5400, 5520}.
    EXPECT_NE(text.find("vetra_miner_fan_rpm{device_id=\"1\",address=\"10.0.0.10\",model="
                        "\"s19jpro\",fan=\"1\"} 5520\n"),
              std::string::npos);
    // The silent miner's fallbacks are no readings.
    EXPECT_EQ(text.find("vetra_miner_hashrate_ghs{device_id=\"4\""), std::string::npos);
    EXPECT_NE(text.find("vetra_miner_collection_errors_total{device_id=\"4\",address=\"10.0.0.12\","
                        "model=\"l3\"} 7\n"),
              std::string::npos);
    EXPECT_NE(text.find("vetra_publications_total 42\n"), std::string::npos);
    EXPECT_NE(text.find("vetra_missed_periods_total 3\n"), std::string::npos);
    EXPECT_NE(text.find("vetra_devices 5\n"), std::string::npos);
    // Miners 1 and 2. The one with the wrong password still answers and therefore counts as
    // online; the stale, the silent and the unbuilt one do not.
    EXPECT_NE(text.find("vetra_devices_online 2\n"), std::string::npos);
    // Every family's samples follow its own TYPE line, each family once.
    std::set<std::string> families;
    std::istringstream lines(text);
    std::string line;
    std::string current;
    while (std::getline(lines, line)) {
        if (line.starts_with("# TYPE ")) {
            // The name starts after the 7 characters of "# TYPE " and runs to the next space: with
            // that space at position 20 the length is 20 - 7 = 13.
            current = line.substr(7, line.find(' ', 7) - 7);
            // `insert` reports false for a name already in the set, which catches a family that is
            // opened a second time further down.
            EXPECT_TRUE(families.insert(current).second) << current;
        } else if (!line.starts_with('#')) {
            // The "{" or space after the name matters: without it a sample of a family with a
            // longer name, such as one ending in `_online`, would pass as a sample of the shorter
            // one. A sample ahead of the first TYPE line fails too, since `current` is still
            // empty.
            EXPECT_TRUE(line.starts_with(current + "{") || line.starts_with(current + " ")) << line;
        }
    }
}

// Probes answer for the addresses in `open`; identification takes `slowFor` for the
// addresses in `slow` and answers at once for the others.
class StandInScanner final : public server::NetworkScanner {
  public:
    std::set<std::string> open;
    asio::awaitable<std::vector<std::string>> ScanNetwork(
        std::vector<scanner::IPRangeFormat>) override {
        co_return std::vector<std::string>{};
    }
    asio::awaitable<bool> Probe(std::string address) override {
        // A timer on the coroutine's own executor suspends only this probe and blocks no thread,
        // so other probes can run meanwhile. `address` is taken by value and so outlives the
        // pause.
        asio::steady_timer pause(co_await asio::this_coro::executor, 5ms);
        co_await pause.async_wait(asio::use_awaitable);
        co_return open.contains(address);
    }
};

class StandInMiners final : public server::DeviceLayer {
  public:
    std::set<std::string> slow;
    // Far longer than the deadlines the tests allow for a scan, so a scan that waits for a slow
    // miner is bound to miss its time limit.
    std::chrono::milliseconds slowFor = 20s;
    asio::awaitable<common::Result<std::shared_ptr<device::Device>>> NewDevice(
        std::string, std::string, std::string, std::int64_t, device::ConfigDevice) override {
        co_return common::fail("not here");
    }
    // Works through the addresses one after another and gives one entry per address in the same
    // order. A slow address therefore delays those behind it in the same call.
    asio::awaitable<std::vector<device::DeviceInfo>> IdentifyAll(
        std::vector<std::string> addresses) override {
        std::vector<device::DeviceInfo> infos;
        for (const auto& address : addresses) {
            if (slow.contains(address)) {
                asio::steady_timer pause(co_await asio::this_coro::executor, slowFor);
                // With `as_tuple` a cancelled wait hands back its error code and does not throw.
                co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            }
            device::DeviceInfo info;
            info.model = "Antminer S19j Pro";
            info.mac = "AA:BB:CC:00:00:" + address.substr(address.rfind('.') + 1);
            infos.push_back(info);
        }
        co_return infos;
    }
    asio::awaitable<common::Result<bool>> CheckPassword(std::string, std::string) override {
        co_return true;
    }
};

class NoCloud final : public server::CloudApi {
  public:
    // Atomic, because the test sets it on its own thread while `getMinerTypes` may run on one of
    // the service's.
    std::atomic<bool> typesUnreadable{false};
    asio::awaitable<common::Result<server::AuthorizationResult>> authorizationCheck(
        std::string) override {
        co_return common::fail("offline");
    }
    asio::awaitable<common::Result<server::CreateDeviceResult>> createDevice(std::string,
                                                                             std::string,
                                                                             std::string) override {
        co_return common::fail("offline");
    }
    asio::awaitable<common::Result<server::MinerTypes>> getMinerTypes() override {
        if (typesUnreadable) {
            co_return common::fail("Network error");
        }
        // The title equals the model that `StandInMiners` reports. This match is what gives a
        // found miner type id 7 and code "s19jpro"; change one and the other has to follow.
        co_return server::MinerTypes{{.ID = 7, .Title = "Antminer S19j Pro", .Code = "s19jpro"}};
    }
    asio::awaitable<common::Result<server::RemoveDeviceResult>> removeDevice(
        std::string, std::int64_t) override {
        co_return common::fail("offline");
    }
};

class ScanJobs : public LiveAndScan {
  protected:
    void SetUp() override {
        LiveAndScan::SetUp();
        deps.scanner = &scanner;
        deps.devices = &miners;
        deps.cloud = &cloud;
        // Short against the 20 s of a slow miner. The value also appears in the error text that a
        // test compares, "no answer within 400 ms".
        deps.scanJob.identifyDeadline = 400ms;
        deps.scanJob.pollInterval = 20ms;
    }

    json startScan(const std::string& type, const std::string& value, int expected = 200) {
        const auto body = json{{"ips", {{{"type", type}, {"value", value}}}}}.dump();
        const auto answer = send("POST", "/api/v1/scan/start", body);
        EXPECT_TRUE(answer);
        EXPECT_EQ(answer->status, expected) << answer->body;
        return json::parse(answer->body);
    }

    // Polls until the job has ended (20 s at most); the last progress.
    json waitForEnd() {
        const auto until = std::chrono::steady_clock::now() + 20s;
        json progress;
        while (std::chrono::steady_clock::now() < until) {
            progress = json::parse(get("/api/v1/scan/progress")->body)["result"];
            // Any state but "running" ends the wait, so the caller must check which one it was. If
            // time runs out, the progress returned still says "running" and that check fails.
            if (progress["state"] != "running") {
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        return progress;
    }

    StandInScanner scanner;
    StandInMiners miners;
    NoCloud cloud;
};

TEST_F(ScanJobs, ASlowMinerCostsItsDeadlineAndIsListedUnidentified) {
    scanner.open = {"127.0.9.3", "127.0.9.7", "127.0.9.12", "127.0.9.20"};
    miners.slow = {"127.0.9.7"};
    // Already managed, so the scan has to leave this address out although its probe would answer.
    ASSERT_TRUE(store->AppendDevice(90, "127.0.9.20", "root", "root", "jwt", "s19jpro",
                                    "AA:00:00:00:00:90", kGoodToken));
    start();
    const auto started = std::chrono::steady_clock::now();
    const auto first = startScan("range", "127.0.9.1-127.0.9.24");
    // Both ends of the range count: 1 to 24 makes 24 addresses.
    EXPECT_EQ(first["result"]["addresses"], 24);
    const auto done = waitForEnd();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);  // not the slow miner's 20 s
    EXPECT_EQ(done["state"], "done");
    EXPECT_EQ(done["probed"], 24);
    EXPECT_EQ(done["open"], 3);  // the managed miner is left out
    EXPECT_EQ(done["timed_out"], 1);
    // Keyed by address, because the order in which miners are identified is not fixed.
    std::map<std::string, json> found;
    for (const auto& device : done["devices"]) {
        found[device["ip"]] = device;
    }
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(done["miner_types"], true);
    EXPECT_EQ(found["127.0.9.3"]["type_code"], "s19jpro");
    EXPECT_EQ(found["127.0.9.3"]["typeId"], 7);
    // A miner that missed its deadline stays in the list with a placeholder model and the reason,
    // so the user still learns that something answers there.
    EXPECT_EQ(found["127.0.9.7"]["model"], "undefined");
    EXPECT_EQ(found["127.0.9.7"]["error"], "no answer within 400 ms");
    // Reading on from an index hands back only what came after it.
    const auto tail = json::parse(get("/api/v1/scan/progress?since=2")->body)["result"];
    // Three entries minus the two already read leaves one, while "total" keeps counting the whole
    // list.
    EXPECT_EQ(tail["devices"].size(), 1u);
    EXPECT_EQ(tail["total"], 3);
}

TEST_F(ScanJobs, ACancelledScanEndsAtOnceAndFreesTheScanner) {
    for (int i = 1; i <= 30; ++i) {
        scanner.open.insert("127.0.9." + std::to_string(i));
        miners.slow.insert("127.0.9." + std::to_string(i));
    }
    // Longer than the miners' own 20 s, so within the 3 s allowed below only the cancel can end
    // this job.
    deps.scanJob.identifyDeadline = 30s;
    start();
    startScan("CIDR", "127.0.9.0/27");
    // Another scan of either kind waits for this one.
    startScan("ip", "127.0.9.1", 409);
    EXPECT_EQ(send("POST", "/api/v1/devices/scan_network",
                   R"({"ips":[{"type":"ip","value":"127.0.9.1"}]})")
                  ->status,
              409);
    // Leaves time for the 5 ms probes, so that the cancel meets identifications that are under
    // way.
    std::this_thread::sleep_for(300ms);
    const auto cancelledAt = std::chrono::steady_clock::now();
    EXPECT_EQ(send("POST", "/api/v1/scan/cancel", "{}")->status, 200);
    // The cancel request may be answered before the job has stopped, hence the polling for the
    // final state.
    const auto ended = waitForEnd();
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 3s);
    EXPECT_EQ(ended["state"], "cancelled");
    // Expects 200 by default: had the cancelled job kept its hold on the scanner, this would be
    // 409 like the attempt above.
    startScan("ip", "127.0.9.40");
}

TEST_F(ScanJobs, WithoutTheCloudsTypesTheScanStillListsAndSaysSo) {
    scanner.open = {"127.0.9.3"};
    cloud.typesUnreadable = true;
    start();
    startScan("ip", "127.0.9.3");
    const auto done = waitForEnd();
    EXPECT_EQ(done["state"], "done");
    // The flag tells the console that the missing types are due to the cloud and not to the
    // miners; the model is still known, and the type id is 0.
    EXPECT_EQ(done["miner_types"], false);
    ASSERT_EQ(done["devices"].size(), 1u);
    EXPECT_EQ(done["devices"][0]["model"], "Antminer S19j Pro");
    EXPECT_EQ(done["devices"][0]["typeId"], 0);
}

TEST_F(ScanJobs, RefusesWhatCannotBeScannedWithAClearMessage) {
    start();
    // The last case counts 2^24 = 16777216 addresses against the limit of 2^16 = 65536. In the
    // second, one stray character after a valid address is enough to refuse the range.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"range", "127.0.5.8-127.0.5.1",
         "the range 127.0.5.8-127.0.5.1 runs backwards: its first address comes after its last"},
        {"range", "127.0.5.1-127.0.5.1x",
         "\"127.0.5.1-127.0.5.1x\" is not a range of two IPv4 addresses"},
        {"CIDR", "10.0.0.0/33", "\"10.0.0.0/33\" is not an IPv4 block such as 192.168.1.0/24"},
        {"ip", "10.0.0", "\"10.0.0\" is not an IPv4 address"},
        {"CIDR", "10.0.0.0/8",
         "the scan names 16777216 addresses; at most 65536 (a /16) can be scanned at once"},
    };
    for (const auto& [type, value, message] : cases) {
        EXPECT_EQ(startScan(type, value, 400)["message"], message) << value;
    }
    // No refused request may leave a job behind, so there is no progress to report.
    EXPECT_EQ(get("/api/v1/scan/progress")->status, 404);
}

TEST(LogPages, NewestFirstInPagesWithLevelAndTextFilters) {
    test_support::LogCapture dir;
    const auto path = dir.dir() / "paged.log";
    {
        // Binary mode keeps the line ends as written on every platform; text mode on Windows would
        // turn "\r\n" into "\r\r\n".
        std::ofstream file(path, std::ios::binary);
        for (int i = 1; i <= 250; ++i) {
            file << (i % 10 == 0 ? "[error]" : "[info]") << "[2026-12-16 01:00:00]: -  line " << i
                 << (i == 125 ? " Needle" : "") << "\r\n";
        }
        file << "[warning][2026-12-16 01:00:01]: -  last, no line feed";
    }
    auto page = server::readLogPage(path, {.limit = 100});
    ASSERT_TRUE(page);
    ASSERT_EQ(page->lines.size(), 100u);
    // The last line counts although it has no line feed, and the other lines come back without
    // their "\r\n".
    EXPECT_EQ(page->lines[0], "[warning][2026-12-16 01:00:01]: -  last, no line feed");
    EXPECT_EQ(page->lines[1], "[error][2026-12-16 01:00:00]: -  line 250");
    EXPECT_EQ(page->lines[2], "[info][2026-12-16 01:00:00]: -  line 249");
    std::vector<std::string> all = page->lines;
    // `next` is empty once the start of the file is reached. The pages hold 100, 100 and 51 lines;
    // a sum of exactly 251 shows that no line is lost or repeated where two pages meet.
    while (page->next) {
        page = server::readLogPage(path, {.before = page->next, .limit = 100});
        ASSERT_TRUE(page);
        all.insert(all.end(), page->lines.begin(), page->lines.end());
    }
    ASSERT_EQ(all.size(), 251u);
    EXPECT_EQ(all.back(), "[info][2026-12-16 01:00:00]: -  line 1");

    // 25 errors and the one warning. With the limit above the number of matches there is no
    // further page.
    const auto errors = server::readLogPage(path, {.limit = 1000, .levels = {"error", "warning"}});
    ASSERT_TRUE(errors);
    EXPECT_EQ(errors->lines.size(), 26u);
    EXPECT_FALSE(errors->next);
    // The search ignores case: "needle" finds "Needle".
    const auto found = server::readLogPage(path, {.limit = 10, .search = "needle"});
    ASSERT_TRUE(found);
    ASSERT_EQ(found->lines.size(), 1u);
    EXPECT_EQ(found->lines[0], "[info][2026-12-16 01:00:00]: -  line 125 Needle");

    EXPECT_FALSE(server::readLogPage(dir.dir() / "missing.log", {}));
}

TEST_F(LiveAndScan, TheLogPageEndpointReadsItsParameters) {
    start();
    logger::info().print("first line");
    logger::error().print("second line, an error");
    logger::info().print("third line");
    const auto page = [&](const std::string& query) {
        const auto answer = get("/api/v1/logs/page?" + query);
        EXPECT_TRUE(answer);
        EXPECT_EQ(answer->status, 200) << query;
        return json::parse(answer->body)["result"];
    };
    // The encoded comma has to be decoded before the list of levels is split. One match also means
    // that the service itself logged no warning or error in this test.
    const auto errors = page("level=error%2Cwarning&limit=5");
    ASSERT_EQ(errors["lines"].size(), 1u);
    EXPECT_NE(errors["lines"][0].get<std::string>().find("second line, an error"),
              std::string::npos);
    const auto found = page("q=THIRD%20line&level=info");
    ASSERT_EQ(found["lines"].size(), 1u);
    EXPECT_NE(found["lines"][0].get<std::string>().find("third line"), std::string::npos);
    const auto two = page("limit=2");
    EXPECT_EQ(two["lines"].size(), 2u);
    ASSERT_TRUE(two["next"].is_number());
    // The cursor is passed back unchanged as `before`. At least three lines were logged, so after
    // the newest two there is something older to read.
    const auto older = page("limit=2&before=" + std::to_string(two["next"].get<std::int64_t>()));
    EXPECT_FALSE(older["lines"].empty());
}

TEST_F(LiveAndScan, ConsoleFilesAreServedCompressedAndCachedByName) {
    // Static, so the contents outlast the test body; the fixture still holds `deps` and the
    // service after it returns.
    static const std::string script(4000, 'x');
    // The hyphen ends the second hex escape; a hex digit in its place would be read as part of the
    // escape.
    static const std::string packed = "\x1f\x8b-compressed-bytes";
    static const common::EmbeddedFile files[] = {
        {"index.html", "<html></html>"},
        {"assets/app-1a2b3c.js", script},
        {"assets/app-1a2b3c.js.gz", packed},
    };
    deps.consoleFiles = files;
    start();
    // Read as bytes: the stand-in copy is no real gzip stream.
    server_test::RawConnection connection(service->port());
    // The client names br first, but only a gzip copy exists, so the service has to look through
    // the whole list of encodings.
    ASSERT_TRUE(
        connection.send("GET /assets/app-1a2b3c.js HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                        "Accept-Encoding: br, gzip\r\n\r\n"));
    const auto compressed = connection.answer();
    ASSERT_TRUE(compressed);
    EXPECT_EQ(compressed->header("content-encoding"), "gzip");
    EXPECT_EQ(compressed->body, packed);
    // The type follows the name that was asked for, not the ".gz" name of the copy that is sent.
    EXPECT_EQ(compressed->header("content-type"), "text/javascript; charset=utf-8");
    // A year (365 * 86400 s) without asking again is sound only because changed contents get a new
    // file name.
    EXPECT_EQ(compressed->header("cache-control"), "public, max-age=31536000, immutable");
    // Tells caches to keep the compressed and the plain answer apart, since both have the same
    // address.
    EXPECT_EQ(compressed->header("vary"), "Accept-Encoding");

    const auto plain = get("/assets/app-1a2b3c.js", {{"Accept-Encoding", "identity"}});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->has_header("Content-Encoding"));
    EXPECT_EQ(plain->body, script);

    // A path that is no file gets the index page, so the console's own routes work on reload. The
    // page keeps its name when its contents change, hence "no-cache".
    const auto page = get("/miners");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body, "<html></html>");
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-cache");
    // The compressed copy is no page of its own.
    EXPECT_EQ(get("/assets/app-1a2b3c.js.gz")->body, "<html></html>");
}

}  // namespace
