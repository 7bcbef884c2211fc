// Scanning, registering, listing, removing miners and changing their credentials, against
// simulated miners and the fake cloud.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <nlohmann/json.hpp>

#include "agent_environment.h"
#include "cloud_suite.h"
#include "server/device_layer.h"
#include "server/port_scanner.h"
#include "service_fixture.h"
#include "support/farmsim_process.h"
#include "support/prerequisite.h"

namespace {

using nlohmann::json;
using server_test::kGoodToken;

// Accepts connections on address:4028 and closes them at once: a port that is open but no
// miner behind it.
class ClosingListener {
  public:
    // Once the constructor returns the port is listening, so a scan started afterwards finds it
    // open without any wait.
    explicit ClosingListener(const std::string& address) {
        sock_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // This side closes the connections first, which can leave them in TIME_WAIT; without the
        // option a later bind to the same address and port could fail.
        const int yes = 1;
        ::setsockopt(sock_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(4028);
        ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
        // Throws before the thread is started, so no running thread is left behind by a failed
        // constructor.
        if (::bind(sock_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
            ::listen(sock_, 16) != 0) {
            throw std::runtime_error("cannot listen on " + address);
        }
        thread_ = std::thread([this] {
            for (;;) {
                const int peer = ::accept(sock_, nullptr, nullptr);
                // The only way out of the loop: the destructor's shutdown makes the waiting
                // `accept` fail, and the thread ends.
                if (peer < 0) {
                    return;
                }
                ::close(peer);
            }
        });
    }
    ~ClosingListener() {
        ::shutdown(sock_, SHUT_RDWR);
        ::close(sock_);
        // A `std::thread` that is destroyed while still joinable terminates the program, so the
        // destructor waits for the loop to end.
        thread_.join();
    }

  private:
    int sock_ = -1;
    std::thread thread_;
};

// Runs the service against three simulated miners and the fake cloud. The simulator lives as long
// as the suite, while the device layer and the scanner are new for each test; `deps` holds plain
// pointers to them, and the fixture owns them.
class DeviceEndpoints : public server_test::CloudServiceTest {
  protected:
    static void SetUpTestSuite() {
        CloudServiceTest::SetUpTestSuite();
        // The miners keep the build's probe password, so identifying them finds their MAC.
        farm =
            new testing_support::FarmsimProcess({"--count", "3", "--base", "127.0.60.1", "--models",
                                                 "Antminer S19j Pro,Antminer S9j,Antminer L3+",
                                                 "--password", "qvjx", "--control-port", "0"});
    }
    // Stops in the reverse order of the start: the miners first, then the cloud.
    static void TearDownTestSuite() {
        delete farm;
        CloudServiceTest::TearDownTestSuite();
    }

    void SetUp() override {
        CloudServiceTest::SetUp();
        // A fatal failure or a skip in the base SetUp only returns from that function, so it has
        // to be asked for here before anything uses the cloud.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The macro takes the reason as text; the empty string stands for a simulator that is
        // present.
        VETRA_REQUIRE_PRESENT(farm->missing() ? farm->failure() : "");
        ASSERT_TRUE(farm->started()) << farm->failure();
        devices = std::make_unique<server::EnvironmentDeviceLayer>(
            server_test::agentEnvironment(loop.blocking()));
        deps.devices = devices.get();
        deps.scanner = &portScanner;
        // Comes after `deps` is filled. Tests that swap a dependency call `start()` again for the
        // same reason.
        start();
        storeToken(kGoodToken);
    }

    // Checks the status and the closing newline, then parses the body. When no response came at
    // all it records the failure and returns a JSON null, because there is no body to read.
    json answerOf(const httplib::Result& result, int status = 200) {
        EXPECT_TRUE(result);
        if (!result) {
            return nullptr;
        }
        EXPECT_EQ(result->status, status) << result->body;
        EXPECT_TRUE(result->body.ends_with("\n"));
        return json::parse(result->body);
    }

    // Expects 200 whatever becomes of the single miners: a refused one is reported in its own
    // entry of the answer, with status ERROR, and not by the HTTP status.
    json append(const json& items) {
        return answerOf(send("POST", "/api/v1/devices/append", json{{"devices", items}}.dump()));
    }

    // One entry of the append request. The type code goes into the path of the cloud's create
    // call, and the token is the one that call is made with.
    static json item(const std::string& ip, const std::string& password,
                     const std::string& typeCode = "antminer_s19j_pro") {
        return json{{"ip", ip},
                    {"login", "root"},
                    {"password", password},
                    {"type_code", typeCode},
                    {"token", kGoodToken}};
    }

    // Shared by all tests of the suite and started once, so a change made to a simulated miner
    // itself would still be there for the next test.
    static testing_support::FarmsimProcess* farm;
    std::unique_ptr<server::EnvironmentDeviceLayer> devices;
    server::PortScanner portScanner;
};
testing_support::FarmsimProcess* DeviceEndpoints::farm = nullptr;

// Four addresses in the range answer: three miners and the listener. The second miner is stored as
// managed beforehand, which leaves three to be found.
TEST_F(DeviceEndpoints, ScanSkipsManagedMinersAndListsUnidentifiedOnesAsUndefined) {
    ClosingListener notAMiner("127.0.60.9");
    ASSERT_TRUE(store->AppendDevice(41, farm->miners().at(1).address, "root", "root", "jwt",
                                    "antminer_s9", farm->miners().at(1).mac, kGoodToken));
    // The two entries spell their keys differently (`IPS`, `Type`, `Value` against `type`,
    // `value`) and the request must be read all the same. The second entry repeats an address of
    // the range, which must not be listed twice.
    const auto result = send(
        "POST", "/api/v1/devices/scan_network",
        R"({"IPS":[{"Type":"range","Value":"127.0.60.1-127.0.60.10"},{"type":"ip","value":"127.0.60.1"}]})");
    const auto answer = answerOf(result);
    const auto& found = answer["result"]["devices"];
    // First miner, third miner, listener: the expectations below rely on this order, which follows
    // the addresses.
    ASSERT_EQ(found.size(), 3U) << answer.dump();
    EXPECT_EQ(found[0]["ip"], farm->miners().at(0).address);
    EXPECT_EQ(found[0]["type_code"], "antminer_s19j_pro");
    EXPECT_EQ(found[0]["typeId"], 5);
    EXPECT_EQ(found[0]["mac"], farm->miners().at(0).mac);
    EXPECT_EQ(found[1]["ip"], farm->miners().at(2).address);
    EXPECT_EQ(found[1]["type_code"], "antminer_l3_plus");
    EXPECT_EQ(found[2], (json{{"ip", "127.0.60.9"},
                              {"model", "undefined"},
                              {"mac", ""},
                              {"type_code", "undefined"},
                              {"typeId", 0}}));
    // Members in the record's order.
    EXPECT_EQ(
        nlohmann::ordered_json::parse(result->body)["result"]["devices"][2].dump(),
        R"({"ip":"127.0.60.9","model":"undefined","mac":"","type_code":"undefined","typeId":0})");
}

// The scan itself needs no cloud, so the miner is still listed, but without the type list its type
// code stays empty and the status becomes 404.
TEST_F(DeviceEndpoints, ScanWithoutTheCloudStillScansAndAnswers404) {
    // Nothing is expected to listen on port 1. The link also has a miner-types cache of its own,
    // so no list loaded by another test can stand in for the cloud.
    server_test::CloudLink unreachable(loop.executor(), "http://127.0.0.1:1");
    deps.cloud = unreachable.get();
    start();
    const auto result = send("POST", "/api/v1/devices/scan_network",
                             R"({"ips":[{"type":"ip","value":"127.0.60.1"}]})");
    const auto answer = answerOf(result, 404);
    ASSERT_EQ(answer["result"]["devices"].size(), 1U);
    EXPECT_EQ(answer["result"]["devices"][0]["type_code"], "");
    const auto nothing =
        answerOf(send("POST", "/api/v1/devices/scan_network", R"({"ips":[]})"), 404);
    // With no addresses to scan the list is null, not an empty array.
    EXPECT_EQ(nothing, (json{{"result", {{"devices", nullptr}}}}));
}

TEST_F(DeviceEndpoints, AScanOverASixteenIsRefusedBeforeAnyWork) {
    // Sixty blocks of 65536 addresses make 3932160, the number the message must give: the entries
    // are added up, not judged one by one.
    json sixty = json::array();
    for (int block = 0; block < 60; ++block) {
        sixty.push_back({{"type", "CIDR"}, {"value", "10." + std::to_string(block) + ".0.0/16"}});
    }
    // The smallest request over the limit: 65536 addresses of the block and one outside it make
    // 65537. The block alone would be exactly at the limit.
    const json justOver = json::array(
        {{{"type", "CIDR"}, {"value", "10.1.0.0/16"}}, {{"type", "ip"}, {"value", "10.2.0.1"}}});
    struct Case {
        json items;
        const char* message;
    };
    const Case cases[] = {
        {sixty, "the scan names 3932160 addresses; at most 65536 (a /16) can be scanned at once"},
        {justOver, "the scan names 65537 addresses; at most 65536 (a /16) can be scanned at once"},
    };
    for (const auto& c : cases) {
        const auto answer = answerOf(
            send("POST", "/api/v1/devices/scan_network", json{{"ips", c.items}}.dump()), 400);
        EXPECT_EQ(answer, (json{{"message", c.message}}));
    }
    // The type list was never asked for, which shows that the size is checked before the cloud is
    // involved.
    EXPECT_TRUE(cloudProcess->requests("miner-types").empty());
}

TEST_F(DeviceEndpoints, OneScanAtATime) {
    // Slows the type list down by 1500 ms, which keeps the first scan running long enough for a
    // second one to meet it.
    cloudProcess->control("POST", "/faults",
                          {{"target", "rest"},
                           {"match", {{"endpoint", "miner-types"}}},
                           {"action", {{"delayMs", 1500}}},
                           {"always", true}});
    const auto scan = [this] {
        return send("POST", "/api/v1/devices/scan_network",
                    R"({"ips":[{"type":"ip","value":"127.0.60.1"}]})");
    };
    auto first = std::async(std::launch::async, scan);
    // Gives the first request time to get into its scan. The second then arrives at about 500 ms,
    // well before the delayed answer at 1500 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto second = answerOf(scan(), 409);
    EXPECT_EQ(second,
              (json{{"message", "a scan is already running; try again when it has finished"}}));
    EXPECT_EQ(answerOf(first.get())["result"]["devices"].size(), 1U);
    // A third scan succeeds, so the finished one has given up its claim; a claim that stayed would
    // answer 409 for ever.
    EXPECT_EQ(answerOf(scan())["result"]["devices"].size(), 1U);
}

// The placeholder address runs the whole chain with the device layer's placeholder driver.
constexpr char kPlaceholder[] = "0.0.0.0";
// The MAC the placeholder driver reports; the tests compare it with the stored row and use it to
// provoke the duplicate refusal.
constexpr char kPlaceholderMac[] = "C8:11:16:00:1A:7E";

TEST_F(DeviceEndpoints, RegistrationChain) {
    // One miner that is accepted and one that is not go in the same request, to show that a
    // failing entry neither stops nor spoils the other.
    const auto answer =
        append(json::array({item(kPlaceholder, "any"),
                            item(farm->miners().at(2).address, "refused-91", "antminer_l3_plus")}));
    const auto& results = answer["result"]["devices"];
    ASSERT_EQ(results.size(), 2U);
    EXPECT_EQ(results[0], (json{{"ip", kPlaceholder}, {"status", "OK"}, {"message", ""}}));
    // A miner that refuses the given password.
    EXPECT_EQ(results[1], (json{{"ip", farm->miners().at(2).address},
                                {"status", "ERROR"},
                                {"message", "invalid credentials"}}));
    EXPECT_TRUE(log.contains("problem in add device:invalid credentials"));
    // The refusal is logged, but the password that was tried must not be.
    EXPECT_FALSE(log.contains("refused-91"));

    // Only the confirmed miner reached the cloud, with "hub" in its payload.
    const auto created = cloudProcess->requests("create");
    ASSERT_EQ(created.size(), 1U);
    EXPECT_EQ(created[0]["path"], "/api/v1/miners/create/antminer_s19j_pro");
    EXPECT_EQ(created[0]["apiToken"], kGoodToken);
    // The raw text is kept beside the parsed payload because parsing into `nlohmann::json` sorts
    // the members and would hide the order they were sent in.
    const auto body = created[0]["body"].get<std::string>();
    const auto payload = json::parse(body);
    EXPECT_EQ(payload["hub"], true);
    EXPECT_EQ(payload["firmwareVersion"], "0.0.1");
    EXPECT_EQ(body.find("{\"chains\":"), 0U) << body;  // members sorted

    const auto stored = store->GetDevices();
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0].IP, kPlaceholder);
    EXPECT_EQ(stored[0].MacAddress, kPlaceholderMac);
    EXPECT_EQ(stored[0].Model, "antminer_s19j_pro");
    EXPECT_EQ(stored[0].TokenKey, kGoodToken);
    EXPECT_EQ(stored[0].User, "root");
    EXPECT_EQ(stored[0].Password, "any");
    EXPECT_FALSE(stored[0].JWToken.empty());
    // The controller is told of the miner once, under the identifier it was stored with.
    EXPECT_EQ(controller->calls(controller->added), std::vector<std::int64_t>{stored[0].ID});

    const auto list = get("/api/v1/devices/list");
    ASSERT_TRUE(list);
    // Compared as bytes, which fixes the order of the members and also shows that neither the
    // password nor the miner's JWT is listed.
    EXPECT_EQ(list->body, "{\"result\":{\"devices\":[{\"id\":" + std::to_string(stored[0].ID) +
                              ",\"ip\":\"0.0.0.0\",\"model\":\"antminer_s19j_pro\",\"mac\":\"" +
                              kPlaceholderMac + "\",\"correct_password\":true,\"token\":\"" +
                              kGoodToken + "\"}]}}\n");

    // The same miner again: refused before the cloud is asked, and no second row.
    const auto twice = append(json::array({item(kPlaceholder, "any")}));
    EXPECT_EQ(twice["result"]["devices"][0],
              (json{{"ip", kPlaceholder},
                    {"status", "ERROR"},
                    {"message", "this miner (MAC " + std::string(kPlaceholderMac) +
                                    ") is managed already as miner " +
                                    std::to_string(stored[0].ID) + " at 0.0.0.0"}}));
    // Both counts are unchanged from the first registration, so the second attempt was stopped by
    // the MAC before it left a trace.
    EXPECT_EQ(cloudProcess->requests("create").size(), 1U);
    EXPECT_EQ(store->GetDevices().size(), 1U);
}

TEST_F(DeviceEndpoints, RegistrationFailures) {
    // The controller is the last to be asked, so a refusal there comes when the miner is already
    // in the store and at the cloud, and both have to be undone.
    controller->refuse = true;
    const auto refused = append(json::array({item(kPlaceholder, "any")}));
    EXPECT_EQ(refused["result"]["devices"][0]["status"], "ERROR");
    EXPECT_EQ(refused["result"]["devices"][0]["message"],
              "error in add device to controller refused by the stand-in; it was removed from "
              "this hub's store and the cloud again");
    // An add answered ERROR is neither stored nor left registered at the cloud.
    EXPECT_EQ(cloudProcess->requests("create").size(), 1U);
    EXPECT_EQ(cloudProcess->requests("destroy").size(), 1U);
    EXPECT_TRUE(store->GetDevices().empty());
    controller->refuse = false;

    // No simulated miner has this address, so the device cannot be identified and the cloud is
    // never asked to create it.
    const auto unknown = append(json::array({item("127.0.60.30", "qvjx")}));
    EXPECT_EQ(unknown["result"]["devices"][0]["message"],
              "server addDevice NewDeviceunknown type device ip:127.0.60.30");
    // The placeholder is accepted again here because the rollback above removed its row; otherwise
    // the duplicate check would answer in place of the cloud.
    const auto badType = append(json::array({item(kPlaceholder, "any", "no_such_type")}));
    EXPECT_TRUE(badType["result"]["devices"][0]["message"].get<std::string>().starts_with(
        "Validation error. "));
    const auto nothing = answerOf(send("POST", "/api/v1/devices/append", "{\"devices\":[]}"));
    EXPECT_EQ(nothing, (json{{"result", {{"devices", nullptr}}}}));
    // The refused add and the bad type make two; the unknown device and the empty list add none.
    EXPECT_EQ(cloudProcess->requests("create").size(), 2U);
}

TEST_F(DeviceEndpoints, RemoveAsksTheCloudEvenForAnUnknownIdentifier) {
    const auto unknown = answerOf(send("DELETE", "/api/v1/devices/remove", R"({"id":999})"));
    EXPECT_EQ(unknown, (json{{"result", ""}}));
    auto destroyed = cloudProcess->requests("destroy");
    ASSERT_EQ(destroyed.size(), 1U);
    EXPECT_EQ(destroyed[0]["path"], "/api/v1/miners/destroy/999");
    // The token for the cloud comes from the stored row. Identifier 999 has no row, so the request
    // goes out without one.
    EXPECT_TRUE(destroyed[0]["apiToken"].is_null());

    append(json::array({item(kPlaceholder, "any")}));
    const auto id = store->GetDevices().at(0).ID;
    // The key is written `ID` here and `id` above; both must be understood.
    const auto removed =
        answerOf(send("DELETE", "/api/v1/devices/remove", json{{"ID", id}}.dump()));
    EXPECT_EQ(removed, (json{{"result", "Miner deleted."}}));
    EXPECT_TRUE(store->GetDevices().empty());
    destroyed = cloudProcess->requests("destroy");
    ASSERT_EQ(destroyed.size(), 2U);
    EXPECT_EQ(destroyed[1]["apiToken"], kGoodToken);
    // The controller is told in the background, for a stored identifier or not.
    for (int i = 0; i < 500 && controller->calls(controller->removed).size() < 2; ++i) {
        // Up to 500 waits of 10 ms, so about 5 seconds at most; the loop ends as soon as both
        // removals have been seen.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(controller->calls(controller->removed), (std::vector<std::int64_t>{999, id}));
}

TEST_F(DeviceEndpoints, MinerTypes) {
    const auto result = get("/api/v1/devices/miner_types");
    const auto answer = answerOf(result);
    EXPECT_EQ(answer["status"], "OK");
    EXPECT_EQ(answer["result"][0],
              (json{{"id", 1}, {"title", "Antminer S9"}, {"code", "antminer_s9"}}));
    // Looks at the raw body, since the parsed form sorts its members and could not show that `id`
    // comes before `title` and `code`.
    EXPECT_TRUE(result->body.starts_with(
        R"({"result":[{"id":1,"title":"Antminer S9","code":"antminer_s9"},)"));

    // The types have just been loaded through the fixture's link. This one starts with an empty
    // cache, so the request has to reach the cloud and fails.
    server_test::CloudLink unreachable(loop.executor(), "http://127.0.0.1:1");
    deps.cloud = unreachable.get();
    start();
    const auto failed = get("/api/v1/devices/miner_types");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 404);
    EXPECT_EQ(failed->body, "{\"result\":null,\"status\":\"Not Found\"}\n");
    EXPECT_TRUE(log.contains("authorization not performed"));
}

TEST_F(DeviceEndpoints, ChangeCredentials) {
    // Miner 7 uses the placeholder driver, which takes the new password; miner 8 is a simulated
    // one that checks it. Both start with the password "old", so a change is easy to see.
    ASSERT_TRUE(store->AppendDevice(7, kPlaceholder, "root", "old", "jwt", "antminer_s19j_pro",
                                    kPlaceholderMac, kGoodToken));
    ASSERT_TRUE(store->AppendDevice(8, farm->miners().at(0).address, "root", "old", "jwt",
                                    "antminer_s19j_pro", farm->miners().at(0).mac, kGoodToken));
    // Starts miner 7 off as having a wrong password, so that the accepted change can be seen to
    // set the flag back.
    ASSERT_TRUE(store->ChangeCorrectPassword(7, false));
    // The login differs from the stored "root", which shows that the login is replaced together
    // with the password.
    const auto change = [&](std::int64_t id, const std::string& password) {
        return send("PATCH", "/api/v1/devices/change_password",
                    json{{"id", id}, {"login", "admin"}, {"password", password}}.dump());
    };

    // A password the miner refuses, and an unknown id (no address to check), change nothing.
    for (const auto& [id, password] :
         std::vector<std::pair<std::int64_t, std::string>>{{8, "wrong"}, {555, "qvjx"}}) {
        const auto refused = change(id, password);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400) << id;
        EXPECT_EQ(refused->body, "{\"message\":\"Invalid credentials\"}\n") << id;
    }
    // The refused password was not written: the miner is asked first and the store is changed only
    // after it agrees.
    EXPECT_EQ(store->GetDevice(8)->Password, "old");

    const auto accepted = change(7, "new");
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->status, 200);
    EXPECT_EQ(accepted->body, "{\"message\":\"OK\"}\n");
    const auto stored = store->GetDevice(7);
    EXPECT_EQ(stored->User, "admin");
    EXPECT_EQ(stored->Password, "new");
    EXPECT_TRUE(stored->CorrectPassword);
    // One restart, for miner 7 only: the two refused changes above did not reach the controller.
    EXPECT_EQ(controller->calls(controller->restarted), std::vector<std::int64_t>{7});

    controller->refuse = true;
    // The miner accepts these credentials, so the 400 comes from the restart alone, and its
    // message differs from the one for a refused password.
    const auto notRestarted = change(7, "new");
    ASSERT_TRUE(notRestarted);
    EXPECT_EQ(notRestarted->status, 400);
    EXPECT_EQ(notRestarted->body, "{\"message\":\"error restart device\"}\n");

    // The identifier is a string where a number is expected. The request is answered with 200 and
    // an empty body, not with a message.
    const auto undecodable = send("PATCH", "/api/v1/devices/change_password", R"({"id":"7"})");
    ASSERT_TRUE(undecodable);
    EXPECT_EQ(undecodable->status, 200);
    EXPECT_EQ(undecodable->body, "");
}

}  // namespace
