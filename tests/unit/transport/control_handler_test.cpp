// The command side: each action runs its device operation and answers with the exact reply
// text; the store is a real SQLite file, the device a scripted stand-in (its failures are the
// faults under test).

#include "transport/commands/control_handler.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "database/connector.h"
#include "logger/logger.h"
#include "scripts.h"
#include "support/fakecloud.h"
#include "support/prerequisite.h"
#include "test_loop.h"
#include "transport/realtime_connection.h"

namespace {

using namespace transport::testing;
using interfaces::ControlRequest;

class ScriptedDevice final : public device::Device {
  public:
    std::int64_t id = 42;
    std::string ip = "10.0.0.5";
    std::map<std::string, common::Status> failures;             // operation name → its result
    std::map<std::string, std::vector<common::Status>> queued;  // the next results, before those
    common::Result<std::string> profile = std::string(R"({"antminer":{"mode":"normal"}})");

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    interfaces::StatusTask ChangeMinerConfig(ControlRequest) override {
        return op("ChangeMinerConfig");
    }
    interfaces::StatusTask ChangeNetworkConfig(ControlRequest) override {
        return op("ChangeNetworkConfig");
    }
    interfaces::StatusTask ChangeOverclock(ControlRequest) override {
        return op("ChangeOverclock");
    }
    interfaces::StatusTask ChangePassword(ControlRequest command) override {
        {
            std::lock_guard lock(mutex_);
            passwordConfigs_.push_back(command.Config);
        }
        return op("ChangePassword");
    }
    std::vector<nlohmann::json> passwordConfigs() const {
        std::lock_guard lock(mutex_);
        return passwordConfigs_;
    }
    interfaces::Task<bool> GetCheckPassword() override { co_return true; }
    std::int64_t GetID() const override { return id; }
    std::string GetIP() const override { return ip; }
    interfaces::Task<std::string> GetMacAddress() override { co_return std::string("aa"); }
    interfaces::Task<std::string> GetPayload() override { co_return std::string("{}"); }
    interfaces::Task<std::string> GetProfileOverclocking() override {
        record("GetProfileOverclocking");
        co_return profile;
    }
    interfaces::StatusTask LedOff() override { return op("LedOff"); }
    interfaces::StatusTask LedOn() override { return op("LedOn"); }
    interfaces::StatusTask RebootDevice() override { return op("RebootDevice"); }
    interfaces::StatusTask RebootMiner() override { return op("RebootMiner"); }
    interfaces::StatusTask StartMining() override { return op("StartMining"); }
    interfaces::StatusTask StopMining() override { return op("StopMining"); }
    interfaces::StatusTask ToggleLed() override { return op("ToggleLed"); }

  private:
    void record(std::string name) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(name));
    }
    interfaces::StatusTask op(std::string name) {
        record(name);
        const auto now = ++inFlight_;
        for (auto seen = mostInFlight.load();
             now > seen && !mostInFlight.compare_exchange_weak(seen, now);) {
        }
        asio::steady_timer pause(co_await asio::this_coro::executor);
        while (held) {
            pause.expires_after(1ms);
            co_await pause.async_wait(asio::use_awaitable);
        }
        --inFlight_;
        if (auto& next = queued[name]; !next.empty()) {
            auto result = next.front();
            next.erase(next.begin());
            co_return result;
        }
        auto found = failures.find(name);
        co_return found == failures.end() ? common::ok() : found->second;
    }

  public:
    std::atomic<bool> held{false};  // operations wait until it is cleared
    std::atomic<int> mostInFlight{0};

  private:
    std::atomic<int> inFlight_{0};

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<nlohmann::json> passwordConfigs_;
};

// The agent's store, whose password writes fail while `refuse` is set (a full disk, a locked
// file).
class RefusingPasswordStore final : public transport::DeviceStore {
  public:
    RefusingPasswordStore(std::shared_ptr<transport::DeviceStore> store,
                          const std::atomic<bool>& refuse)
        : store_(std::move(store)), refuse_(refuse) {}
    common::Task<common::Status> ChangeDevicePassword(std::int64_t id, std::string user,
                                                      std::string password) override {
        if (refuse_) {
            co_return common::fail("database ChangeDevicePassword: disk I/O error");
        }
        auto storing = store_->ChangeDevicePassword(id, std::move(user), std::move(password));
        co_return co_await std::move(storing);
    }
    common::Task<common::Status> UpdateDeviceIP(std::int64_t id, std::string ip) override {
        return store_->UpdateDeviceIP(id, std::move(ip));
    }

  private:
    std::shared_ptr<transport::DeviceStore> store_;
    const std::atomic<bool>& refuse_;
};

// A publish connection that records what it is given (the handler only publishes through it).
class RecordingPublisher final : public transport::RealtimeClient {
  public:
    common::Task<common::Status> Publish(std::string channel, std::string data) override {
        recorder.add(channel + " " + data);
        co_return common::ok();
    }
    common::Task<common::Status> Connect() override { co_return common::ok(); }
    common::Task<void> Close() override { co_return; }
    common::Status NewSubscription(const std::string&) override { return common::ok(); }
    common::Task<common::Status> Subscribe(std::string) override { co_return common::ok(); }
    common::Task<common::Status> Unsubscribe(std::string) override { co_return common::ok(); }
    EventRecorder recorder;
};

class MemoryLog final : public logger::LineWriter {
  public:
    void write(std::string_view line) override { recorder.add(std::string(line)); }
    void flush() override {}
    EventRecorder recorder;
};

class ControlHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("vetra-commands-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        ::testing::internal::CaptureStdout();
        store_ = database::NewDatabaseConnector(folder_, "devices.db");
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(store_->AppendDevice(42, "10.0.0.5", "root", "old", "jwt", "antminer_s19",
                                         "aa:bb:cc:dd:ee:ff", "tok"));
        log_ = std::make_shared<MemoryLog>();
        logger::Log.setLevel(logger::Level::Debug);
        logger::Log.setOutput(log_);
        device_ = std::make_shared<ScriptedDevice>();
        publisher_ = std::make_shared<RecordingPublisher>();
    }
    void TearDown() override {
        logger::Log.setOutput(nullptr);
        store_.reset();
        std::filesystem::remove_all(folder_);
    }

    std::shared_ptr<transport::ControlHandler> handler() {
        auto info = store_->GetDevice(42).value();
        return transport::ControlHandler::create(
            loop_.executor(),
            {.Device = device_,
             .Publish = {.client = publisher_, .channel = "public:miners#tok"},
             .DeviceInfo = info,
             .Setup = [this]() -> common::Task<common::Status> {
                 ++setups_;
                 co_return setupResult_;
             },
             .Store = std::make_shared<RefusingPasswordStore>(
                 transport::connectorStore(*store_, blocking_), refusePasswords_)});
    }

    // Sends one command and waits until the handler is done with it.
    std::vector<std::string> run(const std::shared_ptr<transport::ControlHandler>& handler,
                                 const std::string& data) {
        const auto before = publisher_->recorder.lines().size();
        handler->OnPublish(data);
        for (int i = 0; i < 200 && handler->running() > 0; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(handler->running(), 0);
        auto lines = publisher_->recorder.lines();
        return {lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()};
    }

    TestLoop loop_;
    asio::thread_pool blocking_{1};
    std::filesystem::path folder_;
    std::unique_ptr<database::Connector> store_;
    std::shared_ptr<MemoryLog> log_;
    std::shared_ptr<ScriptedDevice> device_;
    std::shared_ptr<RecordingPublisher> publisher_;
    std::atomic<int> setups_{0};
    common::Status setupResult_;
    std::atomic<bool> refusePasswords_{false};
};

TEST_F(ControlHandlerTest, EachActionRunsItsOperationAndAnswers) {
    struct Case {
        std::string action;
        std::string operation;
    };
    const Case cases[] = {
        {"restart_mining", "RebootMiner"},
        {"start_mining", "StartMining"},
        {"stop_mining", "StopMining"},
        {"reboot", "RebootDevice"},
        {"toggle_led", "ToggleLed"},
        {"led_on", "LedOn"},
        {"led_off", "LedOff"},
        {"change_miner_config", "ChangeMinerConfig"},
        {"change_overclock", "ChangeOverclock"},
    };
    auto commands = handler();
    for (const auto& c : cases) {
        auto replies = run(commands, R"({"action":")" + c.action + R"(","config":{"a":1}})");
        EXPECT_EQ(replies, std::vector<std::string>{"public:miners#tok {\"" + c.action +
                                                    "\": \"OK\", \"replyToId\": \"42\"}"});
        EXPECT_EQ(device_->calls().back(), c.operation);
    }
}

// The console's path runs the device operations of the same table and nothing else: an action
// with steps of the handler's own, or none at all, is refused before the miner is asked.
TEST_F(ControlHandlerTest, TheConsolePathRunsOnlyTheDeviceOperations) {
    ControlRequest command;
    command.Action = "change_miner_config";
    EXPECT_TRUE(loop_.run(transport::runDeviceOperation(*device_, command)));
    EXPECT_EQ(device_->calls(), std::vector<std::string>{"ChangeMinerConfig"});

    for (const char* action :
         {"change_password", "change_network_config", "get_overclock_data", "Reboot", ""}) {
        command.Action = action;
        const auto result = loop_.run(transport::runDeviceOperation(*device_, command));
        ASSERT_FALSE(result) << action;
        EXPECT_EQ(result.error().message, std::string("unknown device action ") + action);
    }
    EXPECT_EQ(device_->calls(), std::vector<std::string>{"ChangeMinerConfig"});
}

TEST_F(ControlHandlerTest, AFailedOperationIsAnsweredWithItsError) {
    device_->id = 7;
    device_->failures["RebootDevice"] = common::fail("timeout");
    device_->failures["LedOn"] = common::fail(R"(bad "reply" from \miner)");
    auto commands = handler();
    EXPECT_EQ(run(commands, R"({"action":"reboot"})"),
              std::vector<std::string>{
                  R"(public:miners#tok {"reboot": "Error reboot: timeout", "replyToId": "7"})"});
    EXPECT_NE(log_->recorder.text().find("Error reboottimeout"), std::string::npos)
        << log_->recorder.text();

    // Quotation marks in a message are escaped, so the reply stays one JSON object.
    auto replies = run(commands, R"({"action":"led_on"})");
    ASSERT_EQ(replies.size(), 1u);
    const auto reply = nlohmann::json::parse(replies[0].substr(replies[0].find(' ') + 1));
    EXPECT_EQ(reply["led_on"], R"(Error led_on: bad "reply" from \miner)");
    EXPECT_EQ(reply["replyToId"], "7");
}

TEST_F(ControlHandlerTest, UnknownOrUnreadableCommandsAreLoggedAndNotAnswered) {
    auto commands = handler();
    for (const char* data : {R"({"action":"Reboot"})", R"({"action":"reboot "})", "not json",
                             R"({"action":5})", R"({"config":{}})", "[]"}) {
        EXPECT_EQ(run(commands, data), std::vector<std::string>{}) << data;
    }
    EXPECT_NE(log_->recorder.text().find("Bad action Reboot"), std::string::npos)
        << log_->recorder.text();
    EXPECT_EQ(device_->calls(), std::vector<std::string>{});
}

TEST_F(ControlHandlerTest, ChangePasswordStoresTheNewPasswordOnlyWhenItIsAText) {
    auto commands = handler();
    EXPECT_EQ(
        run(commands, R"({"action":"change_password","config":{"new":12345}})"),
        std::vector<std::string>{
            R"(public:miners#tok {"change_password": "Error change_password: password is not a string", "replyToId": "42"})"});
    EXPECT_EQ(store_->GetDevice(42)->Password, "old");

    EXPECT_EQ(run(commands, R"({"action":"change_password","config":{"new":"s3cret"}})"),
              std::vector<std::string>{
                  R"(public:miners#tok {"change_password": "OK", "replyToId": "42"})"});
    EXPECT_EQ(store_->GetDevice(42)->Password, "s3cret");
    EXPECT_EQ(store_->GetDevice(42)->User, "root");

    device_->failures["ChangePassword"] = common::fail("refused");
    EXPECT_EQ(run(commands, R"({"action":"change_password","config":{"new":"other"}})").size(), 1u);
    EXPECT_EQ(store_->GetDevice(42)->Password, "s3cret");
}

TEST_F(ControlHandlerTest, APasswordTheStoreRefusesIsAnsweredOnce) {
    refusePasswords_ = true;
    auto commands = handler();
    EXPECT_EQ(run(commands, R"({"action":"change_password","config":{"new":"s3cret"}})"),
              std::vector<std::string>{
                  R"(public:miners#tok {"change_password": "Error change_password: database )"
                  R"(ChangeDevicePassword: disk I/O error", "replyToId": "42"})"});
}

// A miner that took the new password while the store refused it would be out of the agent's
// reach from its next start on: the miner is put back on the password the store holds.
TEST_F(ControlHandlerTest, APasswordTheStoreRefusesIsTakenBackFromTheMiner) {
    refusePasswords_ = true;
    auto commands = handler();
    const std::string refused =
        R"(public:miners#tok {"change_password": "Error change_password: database )"
        R"(ChangeDevicePassword: disk I/O error", "replyToId": "42"})";
    EXPECT_EQ(run(commands, R"({"action":"change_password","config":)"
                            R"({"current":"old","new":"s3cret","confirm":"s3cret"}})"),
              std::vector<std::string>{refused});
    EXPECT_EQ(
        device_->passwordConfigs(),
        (std::vector<nlohmann::json>{{{"current", "old"}, {"new", "s3cret"}, {"confirm", "s3cret"}},
                                     {{"current", "s3cret"}, {"new", "old"}, {"confirm", "old"}}}));
    EXPECT_EQ(store_->GetDevice(42)->Password, "old");

    // After a change the store took, that password is the one to go back to.
    refusePasswords_ = false;
    EXPECT_EQ(run(commands, R"({"action":"change_password","config":{"new":"s3cret"}})"),
              std::vector<std::string>{
                  R"(public:miners#tok {"change_password": "OK", "replyToId": "42"})"});
    refusePasswords_ = true;
    EXPECT_EQ(run(commands, R"({"action":"change_password","config":{"new":"other"}})"),
              std::vector<std::string>{refused});
    EXPECT_EQ(device_->passwordConfigs().back(),
              (nlohmann::json{{"current", "other"}, {"new", "s3cret"}, {"confirm", "s3cret"}}));
    EXPECT_EQ(store_->GetDevice(42)->Password, "s3cret");

    // The miner refuses to go back: the answer is the same, the log says where each password is.
    device_->queued["ChangePassword"] = {common::ok(), common::fail("busy")};
    const auto before = device_->passwordConfigs().size();
    EXPECT_EQ(run(commands, R"({"action":"change_password","config":{"new":"third"}})"),
              std::vector<std::string>{refused});
    EXPECT_EQ(device_->passwordConfigs().size(), before + 2);
    EXPECT_NE(log_->recorder.text().find("the miner keeps the new password"), std::string::npos)
        << log_->recorder.text();
}

TEST_F(ControlHandlerTest, ChangeNetworkConfigRestartsOnlyWhenTheAddressMoves) {
    auto commands = handler();
    const std::string ok =
        R"(public:miners#tok {"change_network_config": "OK", "replyToId": "42"})";
    EXPECT_EQ(run(commands, R"({"action":"change_network_config","config":{"ip":"10.0.0.5"}})"),
              std::vector<std::string>{ok});
    EXPECT_EQ(setups_, 0);

    EXPECT_EQ(run(commands, R"({"action":"change_network_config","config":{"ip":"10.0.0.9"}})"),
              std::vector<std::string>{ok});
    EXPECT_EQ(setups_, 1);
    EXPECT_EQ(store_->GetDevice(42)->IP, "10.0.0.9");

    EXPECT_EQ(
        run(commands, R"({"action":"change_network_config","config":{"dhcp":true}})"),
        std::vector<std::string>{
            R"(public:miners#tok {"change_network_config": "Error change_network_config: ip is not a string", "replyToId": "42"})"});

    setupResult_ = common::fail("context gone");
    ::testing::internal::CaptureStdout();
    auto replies =
        run(commands, R"({"action":"change_network_config","config":{"ip":"10.0.0.10"}})");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), " h.Setup() context gone\n");
    EXPECT_EQ(
        replies,
        std::vector<std::string>{
            R"(public:miners#tok {"change_network_config": "Error change_network_config: context gone", "replyToId": "42"})"});
}

TEST_F(ControlHandlerTest, ANetworkChangeStoresOnlyADottedAddressTheMinerTook) {
    const auto reply = [](const std::string& text) {
        return std::vector<std::string>{R"(public:miners#tok {"change_network_config": ")" + text +
                                        R"(", "replyToId": "42"})"};
    };
    struct Case {
        const char* config;
        const char* minerAnswer;  // null: the miner takes the change
        std::vector<std::string> replies;
        bool minerAsked;
    };
    const Case cases[] = {
        // Never sent: the text cannot be an address.
        {R"({"protocol":"static","ip":"attacker.example\n[ERROR] forged"})", nullptr,
         reply("Error change_network_config: ip is not a dotted IPv4 address"), false},
        {R"({"protocol":"static","ip":"miner.example.com"})", nullptr,
         reply("Error change_network_config: ip is not a dotted IPv4 address"), false},
        {R"({"protocol":"static","ip":"10.0.0.256"})", nullptr,
         reply("Error change_network_config: ip is not a dotted IPv4 address"), false},
        // The miner refused: the address stays, nothing restarts.
        {R"({"protocol":"static","ip":"10.0.0.9"})", "the miner refused",
         reply("Error change_network_config: the miner refused"), true},
        // DHCP without an address: the tracking routine follows the miner.
        {R"({"protocol":"dhcp","ip":""})", nullptr, reply("OK"), true},
    };
    auto commands = handler();
    for (const auto& c : cases) {
        device_->failures.clear();
        if (c.minerAnswer != nullptr) {
            device_->failures["ChangeNetworkConfig"] = common::fail(c.minerAnswer);
        }
        const auto asked = device_->calls().size();
        const auto command = nlohmann::json{{"action", "change_network_config"},
                                            {"config", nlohmann::json::parse(c.config)}};
        EXPECT_EQ(run(commands, command.dump()), c.replies) << c.config;
        EXPECT_EQ(device_->calls().size() > asked, c.minerAsked) << c.config;
        EXPECT_EQ(store_->GetDevice(42)->IP, "10.0.0.5") << c.config;
        EXPECT_EQ(setups_, 0) << c.config;
    }
}

TEST_F(ControlHandlerTest, CommandsToOneMinerTakeTurnsAndABurstBeyondTheQueueIsRefused) {
    device_->held = true;
    auto commands = handler();
    const auto before = publisher_->recorder.lines().size();
    for (int i = 0; i < 1000; ++i) {
        commands->OnPublish(R"({"action":"led_on"})");
    }
    device_->held = false;
    for (int i = 0; i < 1000 && commands->running() > 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(commands->running(), 0);
    EXPECT_EQ(device_->mostInFlight, 1);
    const auto sentToMiner = 1 + transport::ControlHandler::kWaitingCommands;
    EXPECT_EQ(device_->calls().size(), static_cast<std::size_t>(sentToMiner));
    const auto lines = publisher_->recorder.lines();
    ASSERT_EQ(lines.size() - before, 1000U);
    const std::string ok = R"(public:miners#tok {"led_on": "OK", "replyToId": "42"})";
    const std::string refused =
        R"(public:miners#tok {"led_on": "Error led_on: too many commands are waiting for this )"
        R"(miner (16); this one was not sent, try again when they have run", "replyToId": "42"})";
    EXPECT_EQ(std::count(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(), ok),
              sentToMiner);
    EXPECT_EQ(std::count(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(), refused),
              1000 - sentToMiner);

    // Once the queue has drained, the next command runs again.
    EXPECT_EQ(run(commands, R"({"action":"led_on"})"), std::vector<std::string>{ok});
}

TEST_F(ControlHandlerTest, OverclockDataCarriesTheProfileAsText) {
    auto commands = handler();
    auto replies = run(commands, R"({"action":"get_overclock_data"})");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(
        replies[0],
        R"(public:miners#tok {"get_overclock_data": "OK", "profile": "{\"antminer\":{\"mode\":\"normal\"}}", "replyToId": "42"})");

    device_->profile = common::fail("not supported");
    EXPECT_EQ(
        run(commands, R"({"action":"get_overclock_data"})"),
        std::vector<std::string>{
            R"(public:miners#tok {"get_overclock_data": "Error get_overclock_data: not supported", "replyToId": "42"})"});
    EXPECT_NE(log_->recorder.text().find("Error get_Overclock_datanot supported"),
              std::string::npos)
        << log_->recorder.text();
}

TEST_F(ControlHandlerTest, RepliesGoThroughTheCurrentPublishConnection) {
    auto commands = handler();
    commands->setPublishTarget({});
    EXPECT_EQ(run(commands, R"({"action":"led_off"})"), std::vector<std::string>{});
    EXPECT_NE(log_->recorder.text().find("Error Publishno publish connection"), std::string::npos)
        << log_->recorder.text();

    auto newer = std::make_shared<RecordingPublisher>();
    commands->setPublishTarget({.client = newer, .channel = "public:miners#tok"});
    run(commands, R"({"action":"led_off"})");
    EXPECT_EQ(
        newer->recorder.lines(),
        std::vector<std::string>{R"(public:miners#tok {"led_off": "OK", "replyToId": "42"})"});
}

// The device's two connections as the agent wires them, against the fake cloud: a command
// pushed by the cloud is carried out and answered on the publish channel; the answer to an
// address change, after which the device's connections are restarted, still arrives.
TEST_F(ControlHandlerTest, CommandsFromTheCloudAreAnsweredThroughIt) {
    const auto cloud = std::make_unique<test_support::FakeCloud>(std::vector<std::string>{"--tls"});
    VETRA_REQUIRE_PRESENT(cloud->missing());
    ASSERT_TRUE(cloud->started()) << cloud->failure();
    const std::string apiToken = "tok";
    const std::string token = cloud->deviceToken(42, apiToken);
    auto settings = fastSettings(cloud->realtimeUrl(), transport::centrifugo::ProtocolMode::V2);
    settings.readTimeout = 2s;
    settings.handshakeTimeout = 2s;
    auto endpoint = endpointFor(loop_, settings, cloud->caFile());

    const auto publishing = std::make_shared<transport::RealtimeConnection>(
        loop_.executor(), endpoint, token, transport::centrifugo::ClientEvents{});
    ASSERT_TRUE(loop_.run(publishing->Connect()));
    auto info = store_->GetDevice(42).value();
    info.JWToken = token;
    auto commands = transport::ControlHandler::create(
        loop_.executor(), {.Device = device_,
                           .Publish = {.client = publishing, .channel = "public:miners#tok"},
                           .DeviceInfo = info,
                           .Setup = [publishing]() -> common::Task<common::Status> {
                               // The restart closes the device's publish connection.
                               co_await publishing->Close();
                               co_return common::ok();
                           },
                           .Store = transport::connectorStore(*store_, blocking_),
                           .ReplyEndpoint = endpoint});
    transport::centrifugo::Client listening(endpoint, token, commands->clientEvents());
    ASSERT_TRUE(
        loop_.run(listening.subscribe("private:miners#tok-42", commands->subscriptionEvents())));
    ASSERT_TRUE(loop_.run(listening.connect()));

    const auto push = [&](const nlohmann::json& command) {
        auto answer = cloud->control(
            "POST", "/commands",
            {{"channel", "private:miners#tok-42"}, {"data", command}, {"wait", 2000}});
        EXPECT_EQ(answer.value("delivered", 0), 1);
    };
    const auto replies = [&](std::size_t count) {
        auto answer = cloud->control("GET", "/publications?channel=public:miners%23tok&count=" +
                                                std::to_string(count) + "&wait=5000");
        std::vector<std::string> raw;
        for (const auto& event : answer["events"]) {
            raw.push_back(event["raw"]);
        }
        return raw;
    };

    push({{"action", "reboot"}, {"config", nlohmann::json::object()}});
    EXPECT_EQ(replies(1), std::vector<std::string>{R"({"reboot": "OK", "replyToId": "42"})"});

    push({{"action", "change_network_config"}, {"config", {{"ip", "10.0.0.77"}}}});
    EXPECT_EQ(replies(2),
              (std::vector<std::string>{R"({"reboot": "OK", "replyToId": "42"})",
                                        R"({"change_network_config": "OK", "replyToId": "42"})"}));
    EXPECT_EQ(store_->GetDevice(42)->IP, "10.0.0.77");
    loop_.run(listening.close());
}

}  // namespace
