/*
 * Runs miner API exchanges end to end over loopback TCP and checks the bytes sent, the repair and
 * bounding of replies, the failure texts and the time limits. Most tests script a raw reply on a
 * local server, run one exchange to its end, then compare the decoded JSON, dumped back to text,
 * or the error message. The servers' ports are read back at run time, so expected messages are
 * built from them. One test needs a slow TCP connect rather than a slow reply, and gets it by
 * filling a listener's accept queue, which relies on Linux kernel behaviour and /proc/net/tcp.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/event_loops.h"
#include "device/cgminer/transports.h"
#include "unit/device/cgminer/driver_fixture.h"
#include "unit/device/cgminer/loopback_miner.h"
#include "unit/platform/http/silent_listener.h"

namespace {

using cgminer::Json;
using testing_support::LoopbackMinerApi;
using testing_support::runCoroutine;
using namespace std::chrono_literals;

// Makes the coroutine a blocking call for the tests. The default Json() is a null value, so a
// caller that passes no parameters adds no members to the command. Tests that measure time pass
// their own limit in place of the 2 s.
common::Result<Json> exchange(const std::string& host, int port, const std::string& command,
                              Json parameters = Json(), std::chrono::nanoseconds timeout = 2s) {
    // The coroutine reads its captures through this temporary closure, which lives until the whole
    // return expression is done. That is long enough because runCoroutine hands back the finished
    // result.
    return runCoroutine([&]() -> asio::awaitable<common::Result<Json>> {
        auto reply = co_await cgminer::sendReadCGminerCommandInternal(host, port, timeout, command,
                                                                      parameters);
        co_return reply;
    }());
}

// Checks the text on the wire: parameters become members of the same object as "command", keys are
// in byte order and there is no white space.
TEST(MinerApi, SendsOneSortedCompactCommandPerConnection) {
    LoopbackMinerApi miner("127.0.22.1", 0);
    miner.reply("ascset", R"({"STATUS":[{"STATUS":"S"}],"id":1})");
    Json parameters = {{"parameter", "0,led,1-255"}};
    ASSERT_TRUE(exchange("127.0.22.1", miner.port(), "ascset", parameters));
    // A "command" among the parameters wins over the named one: the call asks for "stats" but
    // "summary" is what gets sent. The key "a" sorts ahead of it.
    Json overriding = {{"command", "summary"}, {"a", 1}};
    // The result is dropped because no reply is scripted for this command; what counts is the
    // request the server recorded.
    exchange("127.0.22.1", miner.port(), "stats", overriding);
    EXPECT_EQ(miner.requests(),
              (std::vector<std::string>{R"({"command":"ascset","parameter":"0,led,1-255"})",
                                        R"({"a":1,"command":"summary"})"}));
}

TEST(MinerApi, RepairsRepliesBeforeDecoding) {
    struct Case {
        std::string name;
        std::string raw;
        std::string want;  // decoded and re-encoded; empty: decoding fails
    };
    // The NUL bytes are appended as characters because a literal converted from const char* would
    // end at the first one. A NUL between two objects becomes a comma, while trailing ones vanish.
    // The comma is put between "}" and "{" without regard to quotes, so the text "}{" decodes as
    // "},{". A byte that is not part of valid UTF-8 turns into U+FFFD (EF BF BD): in C3 A9 A9 the
    // first two bytes form a character and stay, and just the last is replaced.
    const Case cases[] = {
        {"trailing NUL", std::string(R"({"id":1})") + '\0', R"({"id":1})"},
        {"NUL between objects", std::string(R"({"S":[{"a":1})") + '\0' + R"({"b":2}],"id":1})",
         R"({"S":[{"a":1},{"b":2}],"id":1})"},
        {"objects back to back", R"({"STATS":[{"a":1}{"b":2}],"id":1})",
         R"({"STATS":[{"a":1},{"b":2}],"id":1})"},
        {"inside a text too", R"({"t":"}{"})", R"({"t":"},{"})"},
        {"stray byte", "{\"User\":\"w\xE9\"}", "{\"User\":\"w\xEF\xBF\xBD\"}"},
        {"valid UTF-8 kept", "{\"User\":\"w\xC3\xA9\xE2\x82\xAC\"}" + std::string(2, '\0'),
         "{\"User\":\"w\xC3\xA9\xE2\x82\xAC\"}"},
        {"a stray byte right after a valid one", "{\"U\":\"\xC3\xA9\xA9\"}",
         "{\"U\":\"\xC3\xA9\xEF\xBF\xBD\"}"},
        {"NUL bytes only", std::string(3, '\0'), ""},
        {"null reply", "null", "{}"},
        {"empty reply", "", ""},
        {"garbage", "<html>busy</html>", ""},
        {"a list", "[1,2]", ""},
    };
    LoopbackMinerApi miner("127.0.22.2", 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        miner.reply("stats", c.raw);
        const auto reply = exchange("127.0.22.2", miner.port(), "stats");
        // Failing cases compare the stage prefix alone, as the rest of the message depends on what
        // the decoder met. The ASSERT macros leave the whole test, so cases after a failed one do
        // not run.
        if (c.want.empty()) {
            ASSERT_FALSE(reply);
            EXPECT_TRUE(reply.error().message.starts_with("failed to decode response: "))
                << reply.error().message;
            continue;
        }
        ASSERT_TRUE(reply) << reply.error().message;
        // dump() writes keys in byte order, where capitals come first, so the wanted texts put
        // "STATS" before "id".
        EXPECT_EQ(reply->dump(), c.want);
    }
}

// Replies are bounded by what real miners send: a reply beyond its cap, or one whose decoded
// form would dwarf its text, fails that reading; the miner's next reply is read as usual.
TEST(MinerApi, RepliesBeyondTheirBoundsFailThatReadingOnly) {
    // repeated("{}", 3) gives "{}{}{}", which is valid inside a list only after the missing commas
    // have been added.
    const auto repeated = [](std::string_view piece, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i) {
            text += piece;
        }
        return text;
    };
    std::ifstream recorded(std::string(VETRA_SHARED_FIXTURES) +
                           "/luxos/s19kpro_2025.4.8_healthchipget_0.json");
    std::stringstream largestReal;
    largestReal << recorded.rdbuf();
    // A file that could not be opened leaves the text empty; this check stops the test there
    // instead of letting the first case run on nothing.
    ASSERT_GT(largestReal.str().size(), 20'000u);

    struct Case {
        std::string name;
        std::string raw;
        std::string wantPrefix;  // empty: decodes
    };
    LoopbackMinerApi miner("127.0.22.9", 0);
    const std::string at = "127.0.22.9:" + std::to_string(miner.port());
    // The cases hit different bounds. 50 MB is 52,428,800 bytes, far over the cap of 1,048,576, so
    // reading stops. 60,000 empty objects are 120,000 bytes as sent and 179,999 with commas: under
    // the byte cap and under 100,000 elements, but too large once decoded. 400,000 of them are
    // 800,000 bytes, still under the cap, and fail on the element count. The 5000 nested lists
    // take just 10,000 bytes and fail on depth.
    const Case cases[] = {
        {"the largest recorded reply", largestReal.str(), ""},
        {"50 MB", R"({"STATS":[{"x":")" + std::string(50 * 1024 * 1024, 'x') + R"("}]})",
         "failed to read response: read tcp " + at + ": reply larger than 1048576 bytes"},
        {"empty objects back to back, 180 KB", R"({"STATUS":[)" + repeated("{}", 60'000) + "]}",
         "failed to decode response: reply would take "},
        {"empty objects back to back under the cap",
         R"({"STATUS":[)" + repeated("{}", 400'000) + "]}",
         "failed to decode response: reply has more than 100000 elements"},
        {"deep nesting", repeated("[", 5000) + repeated("]", 5000),
         "failed to decode response: reply nested deeper than 32 levels"},
    };
    miner.reply("version", R"({"STATUS":[{"STATUS":"S"}],"id":1})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        miner.reply("stats", c.raw);
        // The longer limit leaves room for the 50 MB reply, which should fail on its size and not
        // on time.
        const auto reply = exchange("127.0.22.9", miner.port(), "stats", Json(), 10s);
        if (c.wantPrefix.empty()) {
            EXPECT_TRUE(reply) << reply.error().message;
        } else {
            ASSERT_FALSE(reply);
            EXPECT_TRUE(reply.error().message.starts_with(c.wantPrefix))
                << reply.error().message.substr(0, 200);
        }
        // A normal exchange after every case shows that a refused reply leaves nothing behind that
        // disturbs the next one. The "version" reply was set once before the loop and stays in
        // place.
        EXPECT_TRUE(exchange("127.0.22.9", miner.port(), "version"));
    }
}

TEST(MinerApi, FailuresCarryTheirStagePrefix) {
    // The listener exists just long enough to obtain a port number. Its block has to end before
    // the exchange, since a port that is still open would accept the connection instead of
    // refusing it.
    int closedPort = 0;
    {
        testing_support::SilentListener probe("127.0.22.3");
        closedPort = probe.port();
    }
    const auto refused = exchange("127.0.22.3", closedPort, "version");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "failed to dial: dial tcp 127.0.22.3:" + std::to_string(closedPort) +
                  ": connect: Connection refused");

    // The byte FF cannot occur in UTF-8, so the JSON library refuses to encode the command. The
    // server below is listening, which rules out a dial failure as the cause.
    const Json badText = {{"parameter", std::string("\xFF")}};
    LoopbackMinerApi miner("127.0.22.3", 0);
    const auto unencodable = exchange("127.0.22.3", miner.port(), "version", badText);
    ASSERT_FALSE(unencodable);
    EXPECT_TRUE(unencodable.error().message.starts_with("failed to marshal command: "));
}

TEST(MinerApi, SilentMinerCostsOneDeadline) {
    LoopbackMinerApi miner("127.0.22.4", 0);
    miner.setSilent(true);
    const auto started = std::chrono::steady_clock::now();
    const auto reply = exchange("127.0.22.4", miner.port(), "stats", Json(), 400ms);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, "failed to read response: read tcp 127.0.22.4:" +
                                         std::to_string(miner.port()) + ": i/o timeout");
    // The lower bound shows that the full limit was waited out, the upper one that waiting did not
    // go on for several limits in a row.
    EXPECT_GE(elapsed, 400ms);
    EXPECT_LT(elapsed, 2s);
    EXPECT_EQ(miner.requests().size(), 1u);  // the command was written whole
}

// On an agent's event loop the exchange runs without a strand: its stages, deadlines and
// failure texts are the same.
TEST(MinerApi, OnAnEventLoopExchangesKeepTheirStagesAndDeadlines) {
    common::EventLoops loops(1);
    loops.start();
    // get() blocks the calling thread until the loop has finished the exchange, so this has to be
    // called from outside the loop it posts to.
    const auto onLoop = [&](const std::string& host, int port, std::chrono::nanoseconds timeout) {
        // Captures by copy, and the closure stays alive until get() returns, which the coroutine
        // needs because it reads host, port and timeout from it.
        auto task = [=]() -> asio::awaitable<common::Result<Json>> {
            auto reply = co_await cgminer::sendReadCGminerCommandInternal(host, port, timeout,
                                                                          "stats", Json());
            co_return reply;
        };
        return asio::co_spawn(loops.executor(0), task(), asio::use_future).get();
    };
    int closedPort = 0;
    {
        testing_support::SilentListener probe("127.0.22.5");
        closedPort = probe.port();
    }
    LoopbackMinerApi silent("127.0.22.6", 0);
    silent.setSilent(true);
    LoopbackMinerApi answering("127.0.22.7", 0);
    answering.reply("stats", std::string(R"({"STATS":[],"id":1})") + '\0');
    const auto at = [](const char* host, int port) {
        return std::string(host) + ":" + std::to_string(port);
    };
    struct Case {
        std::string name;
        std::string host;
        int port;
        std::string want;  // the error, or empty for the reply
    };
    const Case cases[] = {
        {"refused", "127.0.22.5", closedPort,
         "failed to dial: dial tcp " + at("127.0.22.5", closedPort) +
             ": connect: Connection refused"},
        {"silent", "127.0.22.6", silent.port(),
         "failed to read response: read tcp " + at("127.0.22.6", silent.port()) + ": i/o timeout"},
        {"answering", "127.0.22.7", answering.port(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        const auto reply = onLoop(c.host, c.port, 300ms);
        const auto elapsed = std::chrono::steady_clock::now() - started;
        if (c.want.empty()) {
            ASSERT_TRUE(reply) << reply.error().message;
            EXPECT_EQ(reply->dump(), R"({"STATS":[],"id":1})");
            continue;
        }
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().message, c.want);
        EXPECT_LT(elapsed, 2s);
        // A refusal comes back at once, so the lower bound applies to the silent server alone.
        if (c.name == "silent") {
            EXPECT_GE(elapsed, 300ms);
        }
    }
}

// A miner slow to accept: its listener's accept queue is held full by one connection of its
// own, so the kernel drops the exchange's SYN and the client sends it again about a second
// later. Once the first SYN has been dropped the miner frees the queue, accepts on the second
// SYN, then waits `replyDelay` before it answers. Without `serve()` the connect never completes.
class SlowToAcceptMiner {
  public:
    explicit SlowToAcceptMiner(const std::string& address) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
        socklen_t length = sizeof where;
        // The port in the address is 0, so bind picks a free one and getsockname writes it back
        // into `where`, which the connect below reuses. With a backlog of 0 Linux still lets one
        // finished connection wait, so a single filler is enough to make the queue full.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
            ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &length) != 0) {
            throw std::runtime_error("cannot listen on " + address);
        }
        port_ = ntohs(where.sin_port);
        address_ = where.sin_addr.s_addr;
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The kernel completes this connect without an accept, so the constructor needs no second
        // thread.
        if (::connect(filler_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
            throw std::runtime_error("cannot fill the accept queue");
        }
    }
    ~SlowToAcceptMiner() {
        // The thread uses listener_, so it must end before the sockets are closed; destroying a
        // std::thread that is still joinable would also terminate the program.
        if (server_.joinable()) {
            server_.join();
        }
        ::close(filler_);
        ::close(listener_);
    }

    int port() const { return port_; }

    // Accepts and answers one exchange `reply` after `replyDelay`, on a thread of its own.
    void serve(std::string reply, std::chrono::milliseconds replyDelay) {
        // Call this once per object: assigning to server_ while it is joinable would terminate the
        // program. The reply is moved into the closure, so the thread owns its text.
        server_ = std::thread([this, reply = std::move(reply), replyDelay] {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Freeing the queue before the first SYN is dropped would let the client connect at
            // once, and the delay of about a second would be lost. After 10 s the wait ends and
            // the queue is freed anyway.
            while (!connectWaiting() && std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ::close(::accept(listener_, nullptr, nullptr));  // the filler: the queue is free
            pollfd ready{listener_, POLLIN, 0};
            // The wait is bounded so that the thread ends, and the destructor's join returns, even
            // if no client gets through.
            if (::poll(&ready, 1, 10000) != 1) {
                return;
            }
            const int connection = ::accept(listener_, nullptr, nullptr);
            char request[512];
            // The request is taken off the socket before the close, since closing with unread data
            // makes Linux reset the connection, which can cost the client the reply.
            [[maybe_unused]] const auto got = ::read(connection, request, sizeof request);
            std::this_thread::sleep_for(replyDelay);
            [[maybe_unused]] const auto sent = ::write(connection, reply.data(), reply.size());
            ::close(connection);
        });
    }

  private:
    // Whether a connection to this listener waits in SYN-SENT (the kernel dropped its SYN).
    bool connectWaiting() const {
        char remote[32];
        std::snprintf(remote, sizeof remote, "%08X:%04X", address_, port_);
        std::ifstream table("/proc/net/tcp");
        std::string line;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, peer, state;
            fields >> slot >> local >> peer >> state;
            // State 02 is SYN-SENT. The filler has the same peer address but is already
            // established, so the state is what tells the two apart. The table's header line
            // matches neither test.
            if (peer == remote && state == "02") {
                return true;
            }
        }
        return false;
    }

    int listener_ = -1;
    int filler_ = -1;
    unsigned address_ = 0;  // as /proc/net/tcp prints it: the network-order bytes read natively
    int port_ = 0;
    std::thread server_;
};

TEST(MinerApi, TheConnectHasItsOwnLimitAndTheExchangeAFreshOne) {
    {
        SlowToAcceptMiner neverAccepts("127.0.22.5");
        const auto started = std::chrono::steady_clock::now();
        // serve() is not called here, so the filler keeps the queue full and the limit runs out
        // while dialing; hence the dial prefix and not the read one.
        const auto reply = exchange("127.0.22.5", neverAccepts.port(), "version", Json(), 500ms);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().message, "failed to dial: dial tcp 127.0.22.5:" +
                                             std::to_string(neverAccepts.port()) + ": i/o timeout");
        EXPECT_GE(std::chrono::steady_clock::now() - started, 500ms);
    }
    // About 1 s to connect and 1.8 s to answer: each within the 2.5 s limit, both together not.
    SlowToAcceptMiner slow("127.0.22.6");
    slow.serve(R"({"STATUS":[{"STATUS":"S"}],"id":1})", 1800ms);
    const auto started = std::chrono::steady_clock::now();
    const auto reply = exchange("127.0.22.6", slow.port(), "version", Json(), 2500ms);
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->dump(), R"({"STATUS":[{"STATUS":"S"}],"id":1})");
    // A total above the limit proves that the connect and the exchange did not share one deadline.
    EXPECT_GT(std::chrono::steady_clock::now() - started, 2500ms);
}

}  // namespace
