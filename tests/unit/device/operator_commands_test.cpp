/*
 * Runs the scan and inspect commands in-process against loopback addresses and checks three things
 * apart: the exit status, the results stream and the progress stream. The tests on
 * OperatorCommands share one simulated farm, so a test that changes a miner has to put it back
 * before it ends. Hosts that misbehave are played by listeners the tests open themselves, on
 * addresses the farm leaves free. The environment and standard input are passed in as arguments,
 * so each password source can be set per call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio.hpp>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "cmd/inspect_command.h"
#include "cmd/scan_command.h"
#include "support/farm_suite.h"
#include "support/golden.h"
#include "support/prerequisite.h"
#include "unit/device/device_test_support.h"
#include "unit/platform/http/silent_listener.h"

namespace {

using Json = nlohmann::ordered_json;

// Plays an empty environment: every lookup gives null, so a password variable set on the machine
// that runs the tests cannot change an outcome.
const char* noEnvironment(const char*) {
    return nullptr;
}

std::filesystem::path commandFixture(const std::string& name) {
    return std::filesystem::path(VETRA_TEST_FIXTURES) / "device" / name;
}

// Something that accepts connections on the miner-API port and closes them unanswered.
class ClosingListener {
  public:
    // The acceptor is open, bound and listening once the initialiser has run, so a client can
    // connect even before the thread gets going. A failed bind throws from here, before there is a
    // thread to join.
    explicit ClosingListener(const std::string& address)
        : acceptor_(context_, {boost::asio::ip::make_address(address), 4028}) {
        // With nobody connecting, accept must come back at once with an error. A blocking accept
        // would keep the thread from looking at stop_ again, and the join in the destructor would
        // hang.
        acceptor_.non_blocking(true);
        thread_ = std::thread([this] {
            while (!stop_) {
                boost::system::error_code error;
                // The socket lives for one turn of the loop, and its destructor closes the
                // connection without a byte read or written.
                auto socket = acceptor_.accept(error);
                if (error) {
                    // Keeps the polling from using a whole core, and adds only about 5 ms to the
                    // wait in the destructor.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
        });
    }
    // The flag has to be set before the join, and the join has to come before the members go: the
    // thread uses acceptor_ until it ends, and destroying a joinable std::thread terminates the
    // program.
    ~ClosingListener() {
        stop_ = true;
        thread_.join();
    }

  private:
    // Declared before acceptor_, which is built on it and must be destroyed first.
    boost::asio::io_context context_;
    boost::asio::ip::tcp::acceptor acceptor_;
    // Atomic because the destructor writes it on one thread while the loop reads it on another.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A miner that answers every command one byte at a time, a byte every 200 ms, never ending.
class TricklingMiner {
  public:
    explicit TricklingMiner(const std::string& address)
        : acceptor_(context_, {boost::asio::ip::make_address(address), 4028}) {
        // Spawned before the thread starts: run() returns as soon as the context has no work, so
        // without a pending accept the thread could end at once.
        boost::asio::co_spawn(context_, accept(), boost::asio::detached);
        thread_ = std::thread([this] { context_.run(); });
    }
    ~TricklingMiner() {
        // Neither the accept loop nor a connection still being served finishes by itself, so run()
        // has to be stopped or the join would wait forever. The suspended coroutines are discarded
        // with context_.
        context_.stop();
        thread_.join();
    }

  private:
    boost::asio::awaitable<void> accept() {
        for (;;) {
            auto socket = co_await acceptor_.async_accept(boost::asio::use_awaitable);
            // Each connection gets its own coroutine, so the loop is back at accept while earlier
            // clients are still being fed.
            boost::asio::co_spawn(context_, trickle(std::move(socket)), boost::asio::detached);
        }
    }
    // Takes the socket by value, so the coroutine frame owns it for as long as it runs. It writes
    // without reading a command first. The way out is a failed write, for example after the client
    // has hung up: the exception ends the coroutine, detached drops it, and the socket closes.
    static boost::asio::awaitable<void> trickle(boost::asio::ip::tcp::socket socket) {
        boost::asio::steady_timer pause(socket.get_executor());
        // Sends "{" once and then spaces. That stays a correct beginning of a JSON object that
        // never closes, so a reader finds neither an error nor an end to stop at.
        for (const char* byte = "{"; true; byte = " ") {
            co_await boost::asio::async_write(socket, boost::asio::buffer(byte, 1),
                                              boost::asio::use_awaitable);
            pause.expires_after(std::chrono::milliseconds(200));
            co_await pause.async_wait(boost::asio::use_awaitable);
        }
    }

    boost::asio::io_context context_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
};

class OperatorCommands : public test_support::FarmSuite<test_support::SimulatedFarm> {
  protected:
    // GoogleTest calls this once before the first test of the suite, not before each one, so the
    // state of the farm carries over from test to test.
    static void SetUpTestSuite() {
        farm_ = std::make_unique<test_support::SimulatedFarm>(std::vector<std::string>{
            "--count", "3", "--base", "127.0.41.1", "--replay", commandFixture("replay").string()});
    }

    // Changes a miner of the farm through its control API.
    static void patch(const std::string& address, const Json& changes) {
        // An EXPECT rather than an ASSERT: after a refused change the test goes on, and so still
        // reaches the call that restores the miner.
        EXPECT_EQ(farm_->answer("PATCH", "/miners/" + address, changes).status, 200) << address;
    }
};

TEST(ScanTarget, TellsAddressesRangesAndBlocksApart) {
    struct Case {
        std::string text;
        std::string type;
    };
    // The type follows from the form of the text alone, not from whether it is a usable address:
    // the last text has a dash and passes as a range.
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
    // Inside the scanned block but outside the farm: it must turn up in the progress and not in
    // the results.
    ClosingListener notAMiner("127.0.41.5");
    std::ostringstream results, progress;
    const int status = cmd::runScan({"127.0.41.0/29", "--probe-password", "root"}, noEnvironment,
                                    results, progress);
    EXPECT_EQ(status, 0);
    // Compares the whole text, so an extra line, a missing one or another order of addresses fails
    // too.
    EXPECT_EQ(results.str(),
              "127.0.41.1\tAntminer S19j Pro\tA2:E1:7F:00:28:01\t1.0.0\n"
              "127.0.41.2\tAntminer S19j Pro\tA2:E1:7F:00:28:01\t1.0.0\n"
              "127.0.41.3\tAntminer S19j Pro\tA2:E1:7F:00:28:01\t1.0.0\n");
    EXPECT_NE(progress.str().find("127.0.41.5: not identified: unknown type device ip:127.0.41.5"),
              std::string::npos)
        << progress.str();
}

// A miner may put anything in its model text: the scan line shows it escaped, so that it stays
// one line of four fields and drives no terminal.
TEST_F(OperatorCommands, ScanLinesShowWhatMinersSayEscaped) {
    // The model is the "Type" of the first "STATS" element.
    const Json stats = {
        {"STATUS", {{{"STATUS", "S"}, {"Msg", "CGMiner stats"}}}},
        {"STATS",
         {{{"BMMiner", "1.0.0"},
           {"Type", "Antminer S9j\x1b[2J\n127.0.41.99\tAntminer S21\tA2:E1:7F:00:28:99\t9"}},
          {{"STATS", 0}, {"ID", "BTM_SOC0"}}}},
        {"id", 1}};
    // The fixed reply is JSON text held in a JSON string, hence the dump() inside the change.
    patch("127.0.41.3", {{"replies", {{"api:stats", stats.dump()}}}});
    std::ostringstream results, progress;
    const int status =
        cmd::runScan({"127.0.41.3", "--probe-password", "root"}, noEnvironment, results, progress);
    // Restored before the checks, because later tests scan and inspect the same farm.
    patch("127.0.41.3", {{"replies", nullptr}});
    EXPECT_EQ(status, 0);
    // The tabs and the newline inside the model come out as a backslash and a letter, leaving
    // three real tabs and one real newline. Unescaped, the text after the newline would read as a
    // second miner at 127.0.41.99.
    EXPECT_EQ(results.str(),
              "127.0.41.3\tAntminer S9j\\x1b[2J\\n127.0.41.99\\tAntminer S21\\tA2:E1:7F:00:28:99"
              "\\t9\tA2:E1:7F:00:28:01\t1.0.0\n");
}

// A miner that accepts and never answers, and one that answers a byte at a time, each cost the
// probe deadline, not the probe drivers' five-minute time-outs; progress goes to the progress
// stream as the scan goes.
TEST_F(OperatorCommands, SilentAndTricklingMinersCostTheProbeDeadline) {
    testing_support::SilentListener silent("127.0.41.6", 4028);
    TricklingMiner trickling("127.0.41.7");
    std::ostringstream results, progress;
    const auto started = std::chrono::steady_clock::now();
    const int status = cmd::runScan({"127.0.41.6-127.0.41.7", "--probe-deadline", "2"},
                                    noEnvironment, results, progress);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(results.str(), "");
    // Loose enough for a slow machine with a deadline of 2 seconds, yet far below the 300 seconds
    // of one driver time-out.
    EXPECT_LT(elapsed, std::chrono::seconds(30));
    for (const std::string address : {"127.0.41.6", "127.0.41.7"}) {
        // Looks for the line that ends in the address, which is a different one from the "not
        // identified" line checked next.
        EXPECT_NE(progress.str().find(": " + address + "\n"), std::string::npos) << progress.str();
        // The deadline's own text, or the failure of the one request it cut short.
        EXPECT_NE(progress.str().find(address + ": not identified: "), std::string::npos)
            << progress.str();
    }
}

TEST_F(OperatorCommands, InspectPrintsTheTelemetryPayload) {
    // The golden payload with the id and address of this run set on it. The comparisons below are
    // of text, so key order and spacing count as well.
    auto want = test_support::golden("device/stock_payload.json");
    want["id"] = 0;
    want["ip"] = "127.0.41.2";

    std::ostringstream compact, progress;
    EXPECT_EQ(
        cmd::runInspect({"127.0.41.2", "--password", "root"}, noEnvironment, compact, progress), 0)
        << progress.str();
    EXPECT_EQ(compact.str(), want.dump() + "\n");

    std::ostringstream pretty;
    // Also covers an option placed before the address and values joined to their option with "=".
    EXPECT_EQ(cmd::runInspect({"--pretty", "127.0.41.2", "--user=root", "--password=root"},
                              noEnvironment, pretty, progress),
              0);
    EXPECT_EQ(pretty.str(), want.dump(2) + "\n");
}

TEST_F(OperatorCommands, InspectTakesThePasswordFromTheEnvironmentOrStandardInput) {
    const auto withPassword = [](const char* name) -> const char* {
        return std::string_view(name) == "VETRA_MINER_PASSWORD" ? "root" : nullptr;
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        cmd::Getenv environment;
        std::string input;
        int status;
        // An empty text is found in any output, so the cases that succeed make no demand on the
        // progress.
        std::string progress;  // a part of it
    };
    // The line ending, "\n" or "\r\n", must not become part of the password. One input cannot
    // serve two passwords, so asking for both is a usage error even with two lines waiting.
    const Case cases[] = {
        {"from the environment", {"127.0.41.2"}, withPassword, "", 0, ""},
        {"--password -", {"127.0.41.2", "--password", "-"}, noEnvironment, "root\n", 0, ""},
        {"--probe-password -",
         {"127.0.41.2", "--probe-password", "-"},
         noEnvironment,
         "root\r\n",
         0,
         ""},
        {"nothing on standard input",
         {"127.0.41.2", "--password=-"},
         noEnvironment,
         "",
         2,
         "--password - needs the value on standard input"},
        {"both from standard input",
         {"127.0.41.2", "--password", "-", "--probe-password", "-"},
         noEnvironment,
         "root\nroot\n",
         2,
         "only one of --password and --probe-password can be read from standard input"},
    };
    // What the miner shows with its password, and without it.
    std::ostringstream given, wrong, ignored;
    ASSERT_EQ(cmd::runInspect({"127.0.41.2", "--password", "root"}, noEnvironment, given, ignored),
              0);
    cmd::runInspect({"127.0.41.2", "--password", "wrong"}, noEnvironment, wrong, ignored);
    // If both passwords gave the same output, the cases below could not show that the right one
    // was used, so the test stops here.
    ASSERT_NE(given.str(), wrong.str());
    for (const auto& c : cases) {
        std::ostringstream results, progress;
        std::istringstream input(c.input);
        EXPECT_EQ(cmd::runInspect(c.args, c.environment, results, progress, input), c.status)
            << c.name << ": " << progress.str();
        EXPECT_NE(progress.str().find(c.progress), std::string::npos) << c.name;
        EXPECT_EQ(results.str(), c.status == 0 ? given.str() : "") << c.name;
    }
}

TEST(OperatorCommandHelp, GoesToTheResultsStreamWithStatusZero) {
    // The first pair spells out its type and the others take theirs from it, so it has to stay
    // written in full. Help wins even when an address is given as well.
    for (const auto& [inspect, args] : {std::pair{false, std::vector<std::string>{"--help"}},
                                        {false, {"10.0.0.1", "-h"}},
                                        {true, {"--help"}},
                                        {true, {"10.0.0.1", "--help"}}}) {
        std::ostringstream results, progress;
        const int status = inspect ? cmd::runInspect(args, noEnvironment, results, progress)
                                   : cmd::runScan(args, noEnvironment, results, progress);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(results.str().starts_with(inspect ? "usage: vetrahub inspect ADDRESS"
                                                      : "usage: vetrahub scan TARGET..."))
            << results.str();
        EXPECT_EQ(progress.str(), "");
    }
}

TEST_F(OperatorCommands, ReportFailuresOnTheProgressStream) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool inspect;
        int wantStatus;
        std::string wantProgress;
    };
    // Status 2 stands for a command line that cannot be used, 1 for an address where no miner was
    // identified, 3 for a refused password. Two scan cases put a good address before the bad
    // argument: the results must still be empty, so the whole line has to be checked before a
    // miner is listed.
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
        {"scan with a deadline of nothing",
         {"127.0.41.1", "--probe-deadline", "0"},
         false,
         2,
         "--probe-deadline needs a number of seconds above 0, not \"0\""},
        {"scan of an address that is none",
         {"127.0.41.1", "10.0.0.300"},
         false,
         2,
         "\"10.0.0.300\" is not an IPv4 address"},
        {"scan of a reversed range",
         {"127.0.41.9-127.0.41.1"},
         false,
         2,
         "the range 127.0.41.9-127.0.41.1 runs backwards"},
        {"inspect of an address that is none",
         {"10.0.0.300"},
         true,
         2,
         "\"10.0.0.300\" is not an IPv4 address"},
        {"inspect with a password the miner refuses",
         {"127.0.41.2", "--password", "not-this-one"},
         true,
         3,
         "the miner at 127.0.41.2 did not accept the password for user root"},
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
