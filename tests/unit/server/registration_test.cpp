// Registration under faults: a cloud that is slow, fails or loses its answer, a store that is
// full before or after the cloud call, a controller that is closing, a crowd of registrations of
// miners that never answer, and the answer always saying what was kept.

#include "server/registration.h"

#include <SQLiteCpp/Database.h>

#include <future>
#include <nlohmann/json.hpp>

#include "agent_environment.h"
#include "cloud_suite.h"
#include "logger/logger.h"
#include "raw_client.h"
#include "server/device_layer.h"
#include "service_fixture.h"
#include "support/prerequisite.h"
#include "unit/platform/http/silent_listener.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using server_test::kGoodToken;

// The placeholder address runs the whole chain with the device layer's placeholder driver.
constexpr char kPlaceholderAddress[] = "0.0.0.0";

// Runs the service against a cloud process and talks to it over HTTP. A test sets up a fault
// through the cloud's control interface, a trigger in the store's SQLite file or the controller
// object, posts miners to the append route, and compares the answer with three records: the
// `devices` table, the `registrations` table and the cloud's own list of miners.
class Registration : public server_test::CloudServiceTest {
  protected:
    void SetUp() override {
        CloudServiceTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be tested for here before anything is built on it.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        devices = std::make_unique<server::EnvironmentDeviceLayer>(
            server_test::agentEnvironment(loop.blocking()));
        // `deps` gets a plain pointer while the fixture keeps ownership. It is filled in before
        // start(); a test that changes `deps` later calls start() again.
        deps.devices = devices.get();
        // Error texts quote this value as "1.5s". It is half of the 3000 ms delay in the slow
        // case, so that case is sure to overrun it.
        deps.registration.stepDeadline = 1500ms;
        deps.registration.pollInterval = 20ms;
        start();
        storeToken(kGoodToken);
    }

    static json item(const std::string& ip, const std::string& password = "any") {
        return json{{"ip", ip},
                    {"login", "root"},
                    {"password", password},
                    {"type_code", "antminer_s19j_pro"},
                    {"token", kGoodToken}};
    }
    // The outcome of registering one miner.
    json appendOne(const std::string& ip = kPlaceholderAddress) {
        // The inner braces make a one-element array: their only element is an object, not a name
        // and value pair.
        const auto answer =
            send("POST", "/api/v1/devices/append", json{{"devices", {item(ip)}}}.dump());
        EXPECT_TRUE(answer);
        if (!answer) {
            // ASSERT_TRUE cannot be used in a method that returns a value, hence the EXPECT above
            // and this explicit return of JSON null.
            return nullptr;
        }
        // A refused miner also comes with status 200; whether it was added is told by its own
        // entry in `devices`, which callers check.
        EXPECT_EQ(answer->status, 200) << answer->body;
        return json::parse(answer->body)["result"]["devices"][0];
    }
    // Reads the file through a connection of its own, so it sees what was committed and not what
    // the store object believes. A query without a row gives -1, which no count can equal.
    std::int64_t count(const std::string& sql) const {
        SQLite::Database db(log.dir() / "devices.db", SQLite::OPEN_READONLY);
        SQLite::Statement query(db, sql);
        return query.executeStep() ? query.getColumn(0).getInt64() : -1;
    }
    // Changes the database behind the service's back and accepts several statements in one string.
    // A trigger created here belongs to the file's schema, so it also fires for the service's own
    // connection.
    void exec(const std::string& sql) const {
        SQLite::Database db(log.dir() / "devices.db", SQLite::OPEN_READWRITE);
        db.exec(sql);
    }
    // The cloud goes on listing miners that were removed, flagged `destroyed`; they are left out
    // here, and an entry without the flag counts as present.
    json cloudMiners() const {
        json active = json::array();
        for (const auto& miner : cloudProcess->control("GET", "/miners")) {
            if (!miner.value("destroyed", false)) {
                active.push_back(miner);
            }
        }
        return active;
    }
    // Waits until the cloud holds `wanted` miners.
    bool cloudHolds(std::size_t wanted) const {
        // Polls for up to 5 s (250 times 20 ms), because a delayed create can take effect after
        // the hub has given up on it. A wanted count of 0 is met at once by an empty cloud, so it
        // does not prove that nothing arrives later.
        for (int i = 0; i < 250 && cloudMiners().size() != wanted; ++i) {
            std::this_thread::sleep_for(20ms);
        }
        return cloudMiners().size() == wanted;
    }

    std::unique_ptr<server::EnvironmentDeviceLayer> devices;
};

// Each case adds the same miner twice, first under the fault and then without it. Between the two
// adds the hub must hold one noted registration and no device; afterwards one device and no note.
TEST_F(Registration, ACloudCallThatFailsOrOutlivesItsDeadlineIsCompletedByTheNextAdd) {
    struct Case {
        const char* name;
        json action;
        std::string message;         // the first add's
        std::size_t registeredThen;  // miners the cloud holds after the first add
    };
    // In the first two cases the cloud does register the miner and only its answer is late or
    // lost, so the second add meets an existing miner. With status 500 nothing is registered, and
    // the second add creates the miner.
    const Case cases[] = {
        {"slow",
         {{"delayMs", 3000}},
         "the cloud did not answer within 1.5s; it may have registered the miner all the same: "
         "add it again to complete the registration",
         1},
        {"answer lost",
         {{"dropAnswer", true}},
         "; the cloud may have registered the miner all the same: add it again to complete the "
         "registration",
         1},
        {"failing",
         {{"status", 500}},
         "Network error. Bad HTTP status: 500; the cloud may have registered the miner all the "
         "same: add it again to complete the registration",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cloudProcess->control("POST", "/reset");
        // The previous case ends with a stored device, which would break the count of 0 below.
        exec("DELETE FROM devices; DELETE FROM registrations;");
        // Every create fails so while the first add runs (the HTTP client may send a create
        // again on a fresh connection when a kept one dies unanswered).
        cloudProcess->control("POST", "/faults",
                              {{"target", "rest"},
                               {"match", {{"endpoint", "create"}}},
                               {"action", c.action},
                               {"always", true}});
        const auto first = appendOne();
        // The fault is set to `always`, so without this the second add would fail like the first.
        cloudProcess->control("DELETE", "/faults");
        EXPECT_EQ(first["status"], "ERROR");
        // Only the end is compared: in the "answer lost" case the text before the semicolon is the
        // transport's own error, whose wording is left open.
        EXPECT_TRUE(first["message"].get<std::string>().ends_with(c.message)) << first;
        // Not stored, not managed; the registration stays noted.
        EXPECT_EQ(count("SELECT count(*) FROM devices"), 0);
        EXPECT_EQ(count("SELECT count(*) FROM registrations"), 1);
        // In the slow case the create may still be under way when the hub answers. Going on
        // without waiting could let the second add arrive first, and no takeover would be tested.
        ASSERT_TRUE(cloudHolds(c.registeredThen));

        // The same miner again: the cloud names the miner it has, and the hub takes it over.
        const auto again = appendOne();
        EXPECT_EQ(again, (json{{"ip", kPlaceholderAddress}, {"status", "OK"}, {"message", ""}}));
        const auto miners = cloudMiners();
        // One miner after two adds shows that no duplicate was made. The stored ID and token must
        // be those of the cloud's miner, whichever add created it.
        ASSERT_EQ(miners.size(), 1U) << miners;
        const auto stored = store->GetDevices();
        ASSERT_EQ(stored.size(), 1U);
        EXPECT_EQ(stored[0].ID, miners[0]["id"].get<std::int64_t>());
        EXPECT_EQ(stored[0].JWToken, miners[0]["deviceToken"].get<std::string>());
        EXPECT_EQ(count("SELECT count(*) FROM registrations"), 0);
    }
    EXPECT_TRUE(log.contains("taking it over"));
}

// The trigger makes one table refuse inserts. Refusing `registrations` stops the add before the
// cloud is asked; refusing `devices` stops it after the cloud has created the miner, which must
// then be removed there again.
TEST_F(Registration, AFullStoreBeforeOrAfterTheCloudCallLeavesNothingBehind) {
    struct Case {
        const char* table;
        std::string message;
        std::size_t created;  // create requests the cloud received
    };
    const Case cases[] = {
        {"registrations",
         "the miner cannot be stored (database or disk is full); nothing was sent to the cloud", 0},
        {"devices",
         "but it cannot be stored here (database or disk is full); it was removed from the cloud "
         "again",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        cloudProcess->control("POST", "/reset");
        // The text given to RAISE becomes SQLite's error message, which is why the expected
        // answers quote it.
        exec(std::string("CREATE TRIGGER full BEFORE INSERT ON ") + c.table +
             " BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END;");
        const auto refused = appendOne();
        EXPECT_EQ(refused["status"], "ERROR");
        EXPECT_TRUE(refused["message"].get<std::string>().ends_with(c.message)) << refused;
        // The reset at the top of the loop has to clear the request record too, since the previous
        // case ended with a successful add that sent a create of its own.
        EXPECT_EQ(cloudProcess->requests("create").size(), c.created);
        EXPECT_TRUE(cloudMiners().empty());
        EXPECT_EQ(count("SELECT count(*) FROM devices"), 0);
        // Unlike after a lost answer, what the cloud holds is known here, so no noted registration
        // may remain.
        EXPECT_EQ(count("SELECT count(*) FROM registrations"), 0);

        // The trigger has to go before the next add can succeed, and before the next case creates
        // one of the same name.
        exec("DROP TRIGGER full");
        EXPECT_EQ(appendOne()["status"], "OK");
        EXPECT_EQ(store->GetDevices().size(), 1U);
        exec("DELETE FROM devices");
    }
}

TEST_F(Registration, AnAddIsAnsweredOkExactlyWhenTheMinerIsStored) {
    struct Case {
        const char* name;
        // Called after the controller has been put back to normal and before start(), so it may
        // set a flag on the controller or replace `deps.controller`.
        std::function<void()> arrange;
        std::string status;
        std::string message;
    };
    // A closing or absent controller does not undo the add: the miner stays stored and the message
    // says it will be managed later. A refusal by the controller does undo it, in the store and in
    // the cloud.
    const Case cases[] = {
        {"managed", [] {}, "OK", ""},
        // During a settings restart the controller closes: the next one starts the stored miner.
        {"controller closing", [this] { controller->closing = true; }, "OK",
         "stored; the hub starts managing it when its controller starts again"},
        {"between cycles", [this] { deps.controller = [] { return nullptr; }; }, "OK",
         "stored; the hub starts managing it when its controller starts again"},
        {"controller refuses", [this] { controller->refuse = true; }, "ERROR",
         "error in add device to controller refused by the stand-in; it was removed from this "
         "hub's store and the cloud again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cloudProcess->control("POST", "/reset");
        exec("DELETE FROM devices");
        controller->closing = false;
        controller->refuse = false;
        // The "between cycles" case replaces this function, so it is restored for the case that
        // follows.
        deps.controller = [this] { return controller; };
        c.arrange();
        start();
        const auto outcome = appendOne();
        EXPECT_EQ(outcome["status"], c.status);
        EXPECT_EQ(outcome["message"], c.message);
        // OK must mean one miner in the store and one in the cloud, ERROR none in either; a miner
        // left on one side only fails one of the two checks.
        EXPECT_EQ(store->GetDevices().size(), c.status == "OK" ? 1U : 0U);
        EXPECT_EQ(cloudMiners().size(), c.status == "OK" ? 1U : 0U);
    }
}

TEST_F(Registration, SeventySlowRegistrationsLeaveTheOtherRoutesAnswering) {
    // A miner that accepts connections and never says a word.
    testing_support::SilentListener silent("127.0.61.1", 4028);
    const auto body = json{{"devices", {item("127.0.61.1")}}}.dump();
    // Written by hand so that a request can be sent without waiting for its answer, leaving all 70
    // open together. Content-Length has to match the body exactly, or the service would wait for
    // more bytes or cut the JSON short.
    const auto request =
        "POST /api/v1/devices/append HTTP/1.1\r\nHost: 127.0.0.1:" +
        std::to_string(service->port()) +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    std::vector<std::unique_ptr<server_test::RawConnection>> adds;
    for (int i = 0; i < 70; ++i) {
        // Three client addresses: one holds at most 32 connections.
        adds.push_back(std::make_unique<server_test::RawConnection>(
            service->port(), "127.0.0." + std::to_string(2 + i % 3)));
        ASSERT_TRUE(adds.back()->send(request));
    }
    std::this_thread::sleep_for(300ms);  // every add has reached the service
    for (int i = 0; i < 10; ++i) {
        const auto started = std::chrono::steady_clock::now();
        // A new client for each attempt means a new connection, so accepting connections is tested
        // along with answering. The read timeout of 1 s turns a blocked route into a failure and
        // not a hang.
        auto c = client();
        c.set_read_timeout(1, 0);
        const auto state = c.Get("/api/v1/devices/state");
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(state) << "attempt " << i;
        EXPECT_EQ(state->status, 200);
        EXPECT_LT(took, 1s) << "attempt " << i;
        std::this_thread::sleep_for(100ms);
    }
    for (auto& add : adds) {
        // Every add must still get a complete answer, with the failure in the miner's entry and
        // not as a dropped connection.
        const auto answer = add->answer(60s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(json::parse(answer->body)["result"]["devices"][0]["status"], "ERROR")
            << answer->body;
    }
    // A miner that never answered must not have been announced to the cloud.
    EXPECT_TRUE(cloudProcess->requests("create").empty());
}

// Four miners against a bound of three: the request gets one 503 and no outcome per miner, so the
// caller knows that none of them was taken.
TEST_F(Registration, ARequestBeyondTheWaitingBoundIsRefusedWhole) {
    deps.registration.waiting = 3;
    start();
    json items = json::array();
    for (int i = 0; i < 4; ++i) {
        items.push_back(item("127.0.62." + std::to_string(i + 1)));
    }
    const auto refused = send("POST", "/api/v1/devices/append", json{{"devices", items}}.dump());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(json::parse(refused->body)["message"],
              "the hub has 0 miners to register already and takes at most 3 waiting at once; "
              "send fewer miners or try again when these are done");
    // This add would be refused as well if the four refused miners still counted as waiting.
    EXPECT_EQ(appendOne()["status"], "OK");
}

TEST_F(Registration, AnOverlongFieldIsRefusedBeforeAnythingIsAskedOrLogged) {
    struct Case {
        const char* field;
        std::size_t size;
        std::string message;
    };
    // The 256 bytes of `type_code` are the first length past the bound of 255, while the `ip` of
    // 70 * 1024 = 71680 bytes is far past it. The password has a wider bound of 1024.
    const Case cases[] = {
        {"ip", 70 * 1024, "ip is 71680 bytes long; at most 255 are taken"},
        {"type_code", 256, "type_code is 256 bytes long; at most 255 are taken"},
        {"password", 2000, "password is 2000 bytes long; at most 1024 are taken"},
    };
    for (const auto& c : cases) {
        auto request = item(kPlaceholderAddress);
        request[c.field] = std::string(c.size, 'x');
        const auto answer =
            send("POST", "/api/v1/devices/append", json{{"devices", {request}}}.dump());
        ASSERT_TRUE(answer);
        EXPECT_EQ(json::parse(answer->body)["result"]["devices"][0]["message"], c.message);
    }
    EXPECT_TRUE(cloudProcess->requests("create").empty());
    // The `ip` and `password` values are longer than 1024 bytes, so a line that repeated either in
    // full would fail here. The 256 bytes of `type_code` are too few to be noticed this way.
    for (const auto& line : log.lines()) {
        EXPECT_LT(line.size(), 1024U) << line.substr(0, 200);
    }
}

TEST_F(Registration, AFloodOfLargeRequestsLeavesTheEarlierLinesInTheLog) {
    logger::info().print("the line before the flood");
    // Flushes first, so that buffered lines are part of the file sizes, and adds up every file
    // with the log's prefix in case the log is spread over several.
    const auto logged = [&] {
        logger::Log.flush();
        std::uintmax_t bytes = 0;
        for (const auto& entry : std::filesystem::directory_iterator(log.dir())) {
            if (entry.path().filename().string().starts_with("vetrahub")) {
                bytes += entry.file_size();
            }
        }
        return bytes;
    };
    const auto before = logged();
    // 30 KB of request in each: an address to register, and a number whose decoding error
    // quotes it.
    const auto registration = json{{"devices", {item(std::string(30 * 1024, 'x'))}}}.dump();
    const std::string undecodable = "{\"config\":" + std::string(30 * 1024, '9') + "}";
    auto c = client();
    // 2600 requests of 30 KB carry about 76 MiB. The limit of 4 MiB below leaves some 1600 bytes
    // of log for each, so quoting even a small part of the requests in full length would exceed
    // it.
    for (int i = 0; i < 2600; ++i) {
        const auto answer = i % 2 == 0
                                ? c.Post("/api/v1/devices/append", registration, "application/json")
                                : c.Post("/api/v1/config/update", undecodable, "application/json");
        ASSERT_TRUE(answer) << i;
    }
    EXPECT_LT(logged() - before, 4U * 1024 * 1024);
    EXPECT_TRUE(log.contains("the line before the flood"));
}

// The cloud is asked before the store, so a store failure leaves the miner gone from one and
// present in the other. The answer has to say so with a 500 and not report success.
TEST_F(Registration, ARemovalTheStoreRefusesIsNotAnsweredAsDone) {
    ASSERT_EQ(appendOne()["status"], "OK");
    const auto id = store->GetDevices().at(0).ID;
    exec(
        "CREATE TRIGGER keep BEFORE DELETE ON devices BEGIN SELECT RAISE(FAIL, 'disk I/O "
        "error'); END;");
    const auto answer = send("DELETE", "/api/v1/devices/remove", json{{"id", id}}.dump());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 500);
    EXPECT_EQ(json::parse(answer->body),
              (json{{"result", ""},
                    {"message",
                     "the cloud removed the miner, but this hub could not remove it from its "
                     "store: disk I/O error"}}));
    EXPECT_EQ(store->GetDevices().size(), 1U);
}

TEST(RegistrationPayload, SecretsAreMaskedForTheLog) {
    // The result is parsed again, so the test does not depend on key order or spacing. Masking has
    // to reach into arrays and nested objects, and covers `wifiPassword` and `apiToken` as well as
    // `pass`, while `user` and `ip` stay readable.
    const auto masked = json::parse(server::maskedPayload(
        R"({"pools":[{"url":"stratum+tcp://p:3333","user":"w1","pass":"s3cret"}],)"
        R"("network":{"wifiPassword":"x","ip":"10.0.0.5"},"apiToken":"t","mac":"aa"})"));
    EXPECT_EQ(masked["pools"][0]["pass"], "******");
    EXPECT_EQ(masked["pools"][0]["user"], "w1");
    EXPECT_EQ(masked["network"]["wifiPassword"], "******");
    EXPECT_EQ(masked["network"]["ip"], "10.0.0.5");
    EXPECT_EQ(masked["apiToken"], "******");
    // Text cut off in the middle of a key cannot be searched for secrets, so only its length is
    // given: `{"pass` is 6 bytes.
    EXPECT_EQ(server::maskedPayload("{\"pass"), "(6 bytes that are not JSON)");
}

}  // namespace
