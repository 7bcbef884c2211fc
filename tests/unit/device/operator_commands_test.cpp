#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio.hpp>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "cmd/inspect_command.h"
#include "cmd/scan_command.h"
#include "support/prerequisite.h"
#include "support/temp_dir.h"
#include "unit/cgminer/farmsim_process.h"

namespace {

using Json = nlohmann::ordered_json;

const char* noEnvironment(const char*) {
    return nullptr;
}

std::filesystem::path commandFixture(const std::string& name) {
    return std::filesystem::path(VETRA_TEST_FIXTURES) / "device" / name;
}

// Something that accepts connections on the miner-API port and closes them unanswered.
class ClosingListener {
  public:
    explicit ClosingListener(const std::string& address)
        : acceptor_(context_, {boost::asio::ip::make_address(address), 4028}) {
        acceptor_.non_blocking(true);
        thread_ = std::thread([this] {
            while (!stop_) {
                boost::system::error_code error;
                auto socket = acceptor_.accept(error);
                if (error) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
        });
    }
    ~ClosingListener() {
        stop_ = true;
        thread_.join();
    }

  private:
    boost::asio::io_context context_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class OperatorCommands : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        farm_ = std::make_unique<testing_support::FarmsimProcess>(
            std::vector<std::string>{"--count", "3", "--base", "127.0.41.1", "--replay",
                                     commandFixture("replay").string(), "--control-port", "0"});
    }
    static void TearDownTestSuite() { farm_.reset(); }
    void SetUp() override {
        VETRA_REQUIRE_PRESENT(farm_->missing() ? farm_->failure() : "");
        ASSERT_TRUE(farm_->started()) << farm_->failure();
    }

    static std::unique_ptr<testing_support::FarmsimProcess> farm_;
};

std::unique_ptr<testing_support::FarmsimProcess> OperatorCommands::farm_;

TEST(ScanTarget, TellsAddressesRangesAndBlocksApart) {
    struct Case {
        std::string text;
        std::string type;
    };
    const Case cases[] = {
        {"10.0.0.7", "ip"},
        {"10.0.0.1-10.0.0.9", "range"},
        {"10.0.0.0/24", "CIDR"},
        {"miner-7.farm", "range"},  // refused by the range expansion, reported, skipped
    };
    for (const auto& c : cases) {
        const auto item = cmd::scanTarget(c.text);
        EXPECT_EQ(item.Type, c.type) << c.text;
        EXPECT_EQ(item.Value, c.text);
    }
}

TEST_F(OperatorCommands, ScanListsExactlyTheIdentifiedMiners) {
    ClosingListener notAMiner("127.0.41.5");
    std::ostringstream results, progress;
    const int status = cmd::runScan({"127.0.41.0/29", "--probe-password", "root"}, noEnvironment,
                                    results, progress);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(results.str(),
              "127.0.41.1\tAntminer S19j Pro\tA2:E1:7F:00:28:01\t1.0.0\n"
              "127.0.41.2\tAntminer S19j Pro\tA2:E1:7F:00:28:01\t1.0.0\n"
              "127.0.41.3\tAntminer S19j Pro\tA2:E1:7F:00:28:01\t1.0.0\n");
    EXPECT_NE(progress.str().find("127.0.41.5: not identified: unknown type device ip:127.0.41.5"),
              std::string::npos)
        << progress.str();
}

TEST_F(OperatorCommands, InspectPrintsTheTelemetryPayload) {
    auto want = Json::parse(test_support::readFile(commandFixture("stock_payload.json")));
    want["id"] = 0;
    want["ip"] = "127.0.41.2";

    std::ostringstream compact, progress;
    EXPECT_EQ(
        cmd::runInspect({"127.0.41.2", "--password", "root"}, noEnvironment, compact, progress), 0)
        << progress.str();
    EXPECT_EQ(compact.str(), want.dump() + "\n");

    std::ostringstream pretty;
    EXPECT_EQ(cmd::runInspect({"--pretty", "127.0.41.2", "--user=root", "--password=root"},
                              noEnvironment, pretty, progress),
              0);
    EXPECT_EQ(pretty.str(), want.dump(2) + "\n");
}

TEST_F(OperatorCommands, ReportFailuresOnTheProgressStream) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool inspect;
        int wantStatus;
        std::string wantProgress;
    };
    const Case cases[] = {
        {"inspect without address", {}, true, 2, "inspect needs an ADDRESS"},
        {"inspect with two addresses",
         {"127.0.41.1", "127.0.41.2"},
         true,
         2,
         "inspect takes one ADDRESS"},
        {"inspect of nothing", {"127.0.41.200"}, true, 1, "unknown type device ip:127.0.41.200"},
        {"scan without target", {}, false, 2, "scan needs at least one TARGET"},
        {"scan with unknown option", {"127.0.41.1", "--fast"}, false, 2, "unknown option: --fast"},
    };
    for (const auto& c : cases) {
        std::ostringstream results, progress;
        const int status = c.inspect ? cmd::runInspect(c.args, noEnvironment, results, progress)
                                     : cmd::runScan(c.args, noEnvironment, results, progress);
        EXPECT_EQ(status, c.wantStatus) << c.name;
        EXPECT_EQ(results.str(), "") << c.name;
        EXPECT_NE(progress.str().find(c.wantProgress), std::string::npos)
            << c.name << ": " << progress.str();
    }
}

}  // namespace
