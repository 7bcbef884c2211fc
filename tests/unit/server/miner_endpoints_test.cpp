// The page of one miner, actions on miners, the scrape's gate and the compressed live state,
// through the router and the service on loopback with a stand-in controller.

#include <zlib.h>

#include <nlohmann/json.hpp>

#include "server/endpoints.h"
#include "server/live_json.h"
#include "server/metrics_text.h"
#include "server/request_guard.h"
#include "server/router.h"
#include "server/uptime_text.h"
#include "service_fixture.h"

namespace {

using nlohmann::json;
using server_test::kGoodToken;
using namespace std::chrono_literals;

// A collection of a two-board miner that answered, with chips, pools, a network page and logs.
device::LiveSnapshot collected(std::chrono::system_clock::time_point at) {
    // The tests below repeat these readings literally in their expected documents and series, so a
    // value changed here has to change there too.
    auto state = std::make_shared<device::DeviceState>();
    state->deviceType = "Antminer S19j Pro";
    state->family = "vnish";
    state->FirmwareVersion = "1.2.6";
    // Comes to 86400 + 7200 + 180 + 4 = 93784 seconds, the number expected by both the detail page
    // and the metrics.
    state->Uptime = "1d 2h 3m 4s";
    state->answered = true;
    // Board 0 hashes and board 1 reads zero throughout, which must give two boards reported, one
    // hashing and the state "degraded". The rate 34000.5 fits a float exactly, so the tests can
    // compare it without a tolerance.
    state->Chains = std::vector<interfaces::Chain>{{.Index = 0,
                                                    .Rate = 34000.5F,
                                                    .Voltage = 13.8F,
                                                    .Freq = 525,
                                                    .Consumption = 1100,
                                                    .HWErrors = 3,
                                                    .TempBoard = 58,
                                                    .TempChip = 71},
                                                   {.Index = 1,
                                                    .Rate = 0,
                                                    .Voltage = 0,
                                                    .Freq = 0,
                                                    .Consumption = 0,
                                                    .HWErrors = 0,
                                                    .TempBoard = 0,
                                                    .TempChip = 0}};
    // One row for each board, in the order of Chains. The empty second row is a board without chip
    // readings, which the page must show as an empty list.
    state->Chips = interfaces::ChipTable{{100, 98, 0}, {}};
    state->ChipsTemp = interfaces::ChipTable{{70, 71, 69}, {}};
    state->Pools = std::vector<interfaces::Pool>{{.Accepted = 1200,
                                                  .Priority = 0,
                                                  .Rejected = 4,
                                                  .Diff = "65536",
                                                  .Status = "Alive",
                                                  .URL = "stratum+tcp://pool.example:3333",
                                                  .User = "farm.s19"}};
    state->Fans = std::vector<std::int64_t>{5400, 5520};
    state->PSUInfo = nlohmann::json{{"temp", {41}}, {"fan", 3000}};
    state->NetworkConfig =
        interfaces::NetworkConfig{.Hostname = "s19-17", .DHCP = true, .Ipaddress = "10.0.0.10"};
    state->ErrorCodes = std::vector<std::string>{"R:1 chain 1 lost"};
    state->MinerConfig = nlohmann::json{{"ledOn", true}};
    state->KernelLog = "kernel tail";
    state->SysLog = "system tail";
    return device::summarize(state, true, 0, at, 250ms);
}

// Miner 7 has a full collection that is one second old; miner 8 has neither `last` nor
// `lastAnswered`, so it takes the path of a miner that was never reached. Tests refer to them as
// devices[0] and devices[1] or by these identifiers.
server::LiveReport twoMiners() {
    const auto now = std::chrono::system_clock::now();
    server::LiveReport report;
    report.devices = {
        {.id = 7,
         .ip = "10.0.0.10",
         .mac = "AA:00:00:00:00:07",
         .model = "antminer_s19j_pro",
         .correctPassword = true,
         .running = true,
         .last = collected(now - 1s),
         .lastAnswered = now - 1s},
        {.id = 8,
         .ip = "10.0.0.11",
         .mac = "AA:00:00:00:00:08",
         .model = "antminer_s19j_pro",
         .correctPassword = true,
         .running = false},
    };
    return report;
}

class MinerEndpoints : public server_test::ServiceTest {
  protected:
    // Runs before each test body, and the tests call start() themselves, so they can still change
    // the controller or the report first. The deadline of one second keeps the test of a silent
    // miner short, and its length appears in the expected message "no answer within 1 s".
    void SetUp() override {
        ServiceTest::SetUp();
        storeToken(kGoodToken);
        controller->setReport(twoMiners());
        deps.commands.deadline = 1s;
    }
    // Uses EXPECT rather than ASSERT because a fatal assertion needs a function returning void.
    // When no answer came it returns a null document instead of dereferencing the empty result.
    json result(const httplib::Result& answer) {
        EXPECT_TRUE(answer);
        return answer ? json::parse(answer->body) : json();
    }
    httplib::Result command(const std::string& body) {
        return send("POST", "/api/v1/devices/command", body);
    }
};

TEST_F(MinerEndpoints, TheDetailCarriesEveryBoardPoolAndLogOfTheLastCollection) {
    // The report is already in place from SetUp, so the page has a collection to show from the
    // first request.
    start();
    const auto detail = result(get("/api/v1/devices/detail?id=7"))["result"];
    EXPECT_EQ(detail["status"], "ok");
    EXPECT_EQ(detail["family"], "vnish");
    EXPECT_EQ(detail["uptime"], "1d 2h 3m 4s");
    EXPECT_EQ(detail["uptime_s"], 93784);
    EXPECT_EQ(detail["led"], true);
    // Fatal on a mismatch, because the checks below index boards[0] and boards[1].
    ASSERT_EQ(detail["boards"].size(), 2U);
    // Its second board hashes nothing.
    EXPECT_EQ(detail["state"], "degraded");
    EXPECT_EQ(detail["boards_reported"], 2);
    EXPECT_EQ(detail["boards_hashing"], 1);
    EXPECT_EQ(detail["hashrate_unit"], "TH/s");
    // `rate` keeps the firmware's own number, here in GH/s, while `rate_hs` is the same reading in
    // hashes per second: 34000.5 * 1e9 = 3.40005e13.
    EXPECT_EQ(detail["boards"][0]["rate"], 34000.5);
    EXPECT_DOUBLE_EQ(detail["boards"][0]["rate_hs"].get<double>(), 34000.5e9);
    // The reading is the float 13.8F, which widened to a double would be about 13.80000019.
    // Equality with 13.8 holds only if the page writes the short decimal form.
    EXPECT_EQ(detail["boards"][0]["voltage"], 13.8);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(detail["boards"][0]["chip_temps"], (json{70, 71, 69}));
    EXPECT_EQ(detail["boards"][1]["chips"], json::array());
    EXPECT_EQ(detail["pools"][0]["accepted"], 1200);
    EXPECT_EQ(detail["pools"][0]["url"], "stratum+tcp://pool.example:3333");
    EXPECT_EQ(detail["psu"]["fan"], 3000);
    EXPECT_EQ(detail["network"]["hostname"], "s19-17");
    // Braces around one text make an array of one element, not a plain string.
    EXPECT_EQ(detail["errors"], (json{"R:1 chain 1 lost"}));
    EXPECT_EQ(detail["kernel_log"], "kernel tail");

    // A miner not reached yet: the identity, and empty readings rather than stale ones.
    const auto unseen = result(get("/api/v1/devices/detail?id=8"))["result"];
    EXPECT_EQ(unseen["status"], "offline");
    EXPECT_EQ(unseen["boards"], json::array());
    // Null means unknown; false would claim that the light is off, and a zero uptime that the
    // miner has just started.
    EXPECT_EQ(unseen["led"], nullptr);
    EXPECT_EQ(unseen["uptime_s"], nullptr);

    // A well-formed identifier that no miner has is 404, whereas one that cannot be read as a
    // number is 400.
    EXPECT_EQ(get("/api/v1/devices/detail?id=9")->status, 404);
    // No parameter, an empty value, digits followed by a letter, and a sign without digits. "7x"
    // must not be taken for miner 7.
    for (const auto* bad : {"", "?id=", "?id=7x", "?id=-"}) {
        EXPECT_EQ(get(std::string("/api/v1/devices/detail") + bad)->status, 400) << bad;
    }
}

TEST_F(MinerEndpoints, ACommandAnswersEachMinerWithTheDriversResult) {
    controller->failing = {8};
    controller->silent = {9};
    start();
    // Five identifiers give four results, since the second 7 is dropped. Miner 404 is not in the
    // report, yet its command still goes to the controller and gets that result.
    const auto answer =
        result(command(R"({"ids": [7, 8, 9, 7, 404], "action": "reboot"})"))["result"];
    // Miners 7 and 404 count as ok, 8 and 9 as failed; the repeated 7 is counted once.
    EXPECT_EQ(answer["ok"], 2);
    EXPECT_EQ(answer["failed"], 2);
    // Arrays compare in order, so this also fixes the sequence of the results, even though the
    // silent miner is the last to be settled.
    const json expected = json::parse(R"([
        {"id": 7, "status": "OK", "message": ""},
        {"id": 8, "status": "ERROR", "message": "refused by the miner"},
        {"id": 9, "status": "ERROR", "message": "no answer within 1 s"},
        {"id": 404, "status": "OK", "message": ""}])");
    EXPECT_EQ(answer["results"], expected);  // in the order asked, each miner once
    for (const auto& [id, request] : controller->commandsRun()) {
        EXPECT_EQ(request.Action, "reboot") << id;
    }
}

TEST_F(MinerEndpoints, PoolsAreCheckedAndPaddedToThree) {
    start();
    // Only one pool is given, so the other two entries that reach the driver must come from the
    // padding.
    const auto ok = command(R"({"ids": [7], "action": "change_miner_config",
        "config": {"pools": [{"url": "stratum+tcp://a:3333", "user": "w", "pass": "x"}]}})");
    ASSERT_EQ(ok->status, 200);
    const auto runs = controller->commandsRun();
    // Fatal on a mismatch, because runs[0] is read next.
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_EQ(runs[0].second.Config["pools"].size(), 3U);
    // A padded entry has all three keys with empty texts, not a null or an empty object.
    EXPECT_EQ(runs[0].second.Config["pools"][2],
              (nlohmann::json{{"url", ""}, {"user", ""}, {"pass", ""}}));

    struct Case {
        const char* body;
        const char* message;
    };
    // Each body breaks one rule, and the messages are compared word for word, so a rewording in
    // the service needs the same change here. "[1]" is valid JSON of the wrong type, ["7"] shows
    // that a number written as text is not converted, and the last two separate an empty url from
    // one that is not a text.
    const Case refused[] = {
        {"[1]", "the body must be a JSON object with \"ids\" and \"action\""},
        {R"({"ids": [7], "action": "format_disk"})",
         "\"action\" must be one of led_on, led_off, reboot, restart_mining, stop_mining, "
         "start_mining, change_miner_config"},
        {R"({"ids": [], "action": "reboot"})", "\"ids\" must list the miners to act on"},
        {R"({"ids": ["7"], "action": "reboot"})", "\"ids\" must be miner identifiers (integers)"},
        {R"({"ids": [7], "action": "change_miner_config"})",
         "\"config\".\"pools\" must list one to three pools"},
        {R"({"ids": [7], "action": "change_miner_config", "config": {"pools": [{"url": ""}]}})",
         "the first pool needs a url"},
        {R"({"ids": [7], "action": "change_miner_config", "config": {"pools": [{"url": 5}]}})",
         "each pool has the texts \"url\", \"user\" and \"pass\""},
    };
    for (const auto& c : refused) {
        const auto answer = command(c.body);
        // Checked before the answer is dereferenced; a lost connection stops the test and names
        // the body that caused it.
        ASSERT_TRUE(answer) << c.body;
        EXPECT_EQ(answer->status, 400) << c.body;
        EXPECT_EQ(json::parse(answer->body)["message"], c.message) << c.body;
    }
    // The list opens with 0 and the loop adds 1 to 200, which makes 201 different identifiers, one
    // over the limit. They must differ, as repeated ones are merged.
    std::string many = R"({"action": "reboot", "ids": [0)";
    for (int i = 1; i <= 200; ++i) {
        many += "," + std::to_string(i);
    }
    EXPECT_EQ(json::parse(command(many + "]}")->body)["message"],
              "one request acts on at most 200 miners; this one names 201");
    // The single run is the accepted request from the top of the test.
    EXPECT_EQ(controller->commandsRun().size(), 1U);  // nothing refused reached a miner
}

// Unpacks a whole gzip body in one call. On failure it returns a text that is not JSON, so the
// caller's json::parse throws and the test fails.
std::string gunzip(const std::string& data) {
    z_stream stream{};
    // 15 is the largest window, and adding 16 makes zlib expect a gzip header and trailer instead
    // of its own format.
    inflateInit2(&stream, 15 + 16);
    // The output must fit at once, as inflate is called a single time: a body of 1000 bytes gets
    // room for 41024. A document that packs better than about 40 to 1 could outgrow this and would
    // be reported as "not gzip".
    std::string out(data.size() * 40 + 1024, '\0');
    // zlib declares its input pointer without const by default, but inflate only reads from it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // Z_STREAM_END comes only after the whole stream was unpacked and its checksum matched, so a
    // cut or damaged body gives another status.
    const auto status = inflate(&stream, Z_FINISH);
    // Trims the unused zero bytes, which would otherwise follow the JSON text and break its
    // parsing.
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return status == Z_STREAM_END ? out : "not gzip";
}

TEST_F(MinerEndpoints, TheLiveStateIsCompressedForClientsThatTakeGzip) {
    auto report = twoMiners();
    // Fifty copies of miner 7 with the identifiers 100 to 149 bring the report to 52 devices. The
    // repetition makes the body large and easy to compress, which the size check below relies on.
    for (int i = 0; i < 50; ++i) {
        report.devices.push_back(report.devices[0]);
        report.devices.back().id = 100 + i;
    }
    // Replaces the report set in SetUp.
    controller->setReport(report);
    start();
    auto c = client();
    // Otherwise the client may unpack the body itself, and the test could not see what was sent.
    c.set_decompress(false);
    const auto plain = c.Get("/api/v1/devices/state");
    const auto packed = c.Get("/api/v1/devices/state", {{"Accept-Encoding", "gzip, deflate"}});
    // A quality of 0 means that gzip is not acceptable, so finding the word "gzip" in the header
    // is not enough to compress.
    const auto refused = c.Get("/api/v1/devices/state", {{"Accept-Encoding", "gzip;q=0"}});
    ASSERT_TRUE(plain && packed && refused);
    EXPECT_FALSE(plain->has_header("Content-Encoding"));
    EXPECT_FALSE(refused->has_header("Content-Encoding"));
    EXPECT_EQ(packed->get_header_value("Content-Encoding"), "gzip");
    // Tells caches to keep the packed and the plain answer apart, so that a client without gzip is
    // not handed the packed one.
    EXPECT_EQ(packed->get_header_value("Vary"), "Accept-Encoding");
    // The packed body must be under a quarter of the plain one.
    EXPECT_LT(packed->body.size() * 4, plain->body.size());
    // The same document, apart from the clock it was read at.
    auto unpacked = json::parse(gunzip(packed->body));
    auto original = json::parse(plain->body);
    unpacked["result"].erase("now");
    original["result"].erase("now");
    // Pointers, because a list of the documents themselves would hold copies and the erasures
    // would be lost. `last_seen` goes too, since the two documents come from separate requests.
    for (auto* doc : {&unpacked, &original}) {
        for (auto& device : (*doc)["result"]["devices"]) {
            device.erase("last_seen");
        }
    }
    EXPECT_EQ(unpacked, original);
}

// The scrape's gate, judged by the router for requests from this computer and from another.
class ScrapeGate : public server_test::ServiceTest {
  protected:
    // Opens no socket: the router is called directly, so a test can choose the remote address
    // freely. No token is stored here, which leaves the hub fresh until a test stores one.
    void SetUp() override {
        ServiceTest::SetUp();
        endpoints = std::make_unique<server::Endpoints>(deps);
        router = std::make_unique<server::Router>(*endpoints, "farmbox");
    }
    // Takes the two steps of a request in order: answerHead may settle it from the head alone, and
    // only if it returns nothing does handle fill the response. The status comes from whichever
    // step answered.
    int status(const std::string& from, const std::string& path,
               const server::HeaderFields& extra = {}) {
        server::Request request{
            .method = "GET", .path = path, .headers = extra, .remoteAddress = from};
        // Uses the host name the router was built with, added after the caller's own headers.
        request.headers.emplace_back("Host", "farmbox:8081");
        server::Response response;
        if (auto early = router->answerHead(request)) {
            return early->status;
        }
        router->handle(request, response);
        return response.status;
    }
    // Declared before the router, which is built on a reference to it; members are destroyed in
    // reverse order, so the router goes first.
    std::unique_ptr<server::Endpoints> endpoints;
    std::unique_ptr<server::Router> router;
};

TEST_F(ScrapeGate, LoopbackScrapesAFreshHubAndOthersNeedAStoredKey) {
    // From a range reserved for documentation, so it stands for another computer.
    const std::string remote = "192.0.2.50";
    const std::string bearer = std::string("Bearer ") + kGoodToken;
    // A fresh hub: the local scrape answers, nothing else does.
    EXPECT_EQ(status("127.0.0.1", "/metrics"), 200);
    EXPECT_EQ(status("::1", "/metrics"), 200);
    // The token is well formed but not stored yet, so it opens nothing.
    EXPECT_EQ(status(remote, "/metrics", {{"Authorization", bearer}}), 401);
    // Being local excuses only the scrape from a key, not the API.
    EXPECT_EQ(status("127.0.0.1", "/api/v1/devices/list"), 401);

    // The endpoints were built before this key was stored, yet must accept it from now on, so keys
    // cannot be read just once at construction.
    storeToken(kGoodToken);
    struct Case {
        const char* name;
        server::HeaderFields headers;
        int status;
    };
    // The scheme is matched in any letter case and blanks around the key are ignored, but a valid
    // key under the wrong scheme is refused.
    const Case cases[] = {
        {"bare", {}, 401},
        {"Bearer with the stored key", {{"Authorization", bearer}}, 200},
        {"scheme in other case, blanks around",
         {{"Authorization", std::string("  bearer   ") + kGoodToken + " "}},
         200},
        {"Bearer with another key",
         {{"Authorization", std::string("Bearer ") + server_test::kUnknownToken}},
         401},
        {"Basic scheme", {{"Authorization", std::string("Basic ") + kGoodToken}}, 401},
        {"X-API-TOKEN", {{"X-API-TOKEN", kGoodToken}}, 200},
    };
    // For a remote caller the scrape and the API must reach the same verdict on the same headers.
    for (const auto& c : cases) {
        EXPECT_EQ(status(remote, "/metrics", c.headers), c.status) << c.name;
        EXPECT_EQ(status(remote, "/api/v1/devices/list", c.headers), c.status) << c.name;
    }
}

// A scrypt miner's firmware writes its boards' rates in MH/s: the board series and the page of
// one miner read them so, not as the GH/s of a SHA-256 miner.
TEST(MetricsDetails, BoardRatesAreInTheUnitOfTheMinersType) {
    auto report = twoMiners();
    // Only `model` changes while the collected state still says "Antminer S19j Pro", so the unit
    // must follow the model and not the device's own text.
    report.devices[0].model = "antminer_l7";
    const auto text = server::metricsText(report, std::chrono::system_clock::now());
    // 34000.5 MH/s is 34000.5 * 1e6 = 34000500000 hashes per second. The line break in the pattern
    // makes the value end there, so a longer number with the same first digits does not match.
    EXPECT_NE(text.find(R"(vetra_miner_board_hashrate_hashes_per_second{device_id="7",)"
                        R"(address="10.0.0.10",model="antminer_l7",board="0"} 34000500000)"
                        "\n"),
              std::string::npos)
        << text;
    // The detail takes the judgement as an argument, so the miner is judged first.
    const auto judged =
        server::judge(report.devices[0], report.period, std::chrono::system_clock::now());
    const auto detail = server::minerDetailJson(report.devices[0], judged);
    EXPECT_DOUBLE_EQ(detail["boards"][0]["rate_hs"].get<double>(), 34000.5e6);
    // 34000.5 MH/s is about 34 GH/s, so this miner is shown one unit lower than the TH/s of the
    // SHA-256 miner above.
    EXPECT_EQ(detail["hashrate_unit"], "GH/s");
}

TEST(MetricsDetails, InfoBoardsUptimeAndSharesOfMinersThatAnswered) {
    const auto text = server::metricsText(twoMiners(), std::chrono::system_clock::now());
    // The labels shared by the series of miner 7, in the exact order they are written; a changed
    // order would fail the text search.
    const std::string labels = R"(device_id="7",address="10.0.0.10",model="antminer_s19j_pro")";
    // The elements must all have one type for the list to be deduced. Most become std::string by
    // being joined with `labels`, so the bare literals are wrapped by hand.
    for (
        const auto& line : {
            R"(vetra_miner_info{)" + labels +
                R"(,model_name="Antminer S19j Pro",firmware="1.2.6",mac="AA:00:00:00:00:07",family="vnish",pool="stratum+tcp://pool.example:3333"} 1)",
            // The miner not reached yet is listed, with what is known of it.
            std::string(
                R"(vetra_miner_info{device_id="8",address="10.0.0.11",model="antminer_s19j_pro",model_name="",firmware="",mac="AA:00:00:00:00:08",family="",pool=""} 1)"),
            "vetra_miner_uptime_seconds{" + labels + "} 93784",
            "vetra_miner_board_hashrate_hashes_per_second{" + labels + R"(,board="0"} 3.40005e+13)",
            "vetra_miner_board_hashrate_hashes_per_second{" + labels + R"(,board="1"} 0)",
            "vetra_miner_board_temperature_celsius{" + labels + R"(,board="0"} 58)",
            "vetra_miner_pool_accepted_shares_total{" + labels +
                R"(,pool="0",url="stratum+tcp://pool.example:3333"} 1200)",
            "vetra_miner_pool_rejected_shares_total{" + labels +
                R"(,pool="0",url="stratum+tcp://pool.example:3333"} 4)",
            std::string("# TYPE vetra_miner_pool_accepted_shares_total counter"),
        }) {
        // The added line break ties the match to the end of a line, so that a rejected count of 4
        // is not found in 40.
        EXPECT_NE(text.find(line + "\n"), std::string::npos) << line;
    }
    // A miner without a collection has no sample here at all, as a zero would look like a real
    // reading. The brace in each name limits the search to samples, leaving out the TYPE lines.
    for (const auto* family :
         {"vetra_miner_uptime_seconds{", "vetra_miner_board_temperature_celsius{",
          "vetra_miner_pool_accepted_shares_total{"}) {
        EXPECT_EQ(text.find(std::string(family) + R"(device_id="8")"), std::string::npos) << family;
    }
}

TEST(UptimeText, SecondsOfTheDriversUptimeTexts) {
    // "1w 1d 1h 1m 1s" is 604800 + 86400 + 3600 + 60 + 1 = 694861, and "2h3m" shows that blanks
    // between the parts are optional. "0s" is a real zero, while an empty text, a number without a
    // unit and an unknown unit give no value.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"45s", 45},         {"1m 0s", 60},        {"1w 1d 1h 1m 1s", 694861},
        {"0s", 0},           {"", std::nullopt},   {"uptime error", std::nullopt},
        {"5", std::nullopt}, {"3x", std::nullopt}, {"2h3m", 7380},
    };
    for (const auto& [text, seconds] : cases) {
        EXPECT_EQ(server::uptimeSeconds(text), seconds) << text;
    }
}

}  // namespace
