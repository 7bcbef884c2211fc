#include "scanner/port_scan.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <boost/asio/as_tuple.hpp>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include "scanner/connector.h"
#include "scanner/descriptor_limit.h"

namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
using Addresses = std::vector<std::string>;

// A miner's API port on a loopback address; it counts the connections it was offered.
class MinerPort {
  public:
    MinerPort(asio::io_context& io, const std::string& address, int backlog = 64) : acceptor_(io) {
        const tcp::endpoint endpoint(asio::ip::make_address_v4(address), scanner::kMinerAPIPort);
        acceptor_.open(endpoint.protocol());
        acceptor_.set_option(tcp::acceptor::reuse_address(true));
        acceptor_.bind(endpoint);
        acceptor_.listen(backlog);
        acceptor_.non_blocking(true);
    }

    // Accepts (and drops) what is queued; returns how many connections there were.
    int takeConnections() {
        int count = 0;
        for (;;) {
            boost::system::error_code error;
            tcp::socket peer = acceptor_.accept(error);
            if (error) {
                return count;
            }
            ++count;
        }
    }

  private:
    tcp::acceptor acceptor_;
};

template <class T>
T runToEnd(asio::io_context& io, common::Task<T> task, int threads = 1) {
    auto result = asio::co_spawn(io, std::move(task), asio::use_future);
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i) {
        helpers.emplace_back([&io] { io.run(); });
    }
    io.run();
    for (auto& helper : helpers) {
        helper.join();
    }
    io.restart();
    return result.get();
}

// Wraps the real dialer: holds each connect a little, and records how many ran at once and
// which addresses were dialled.
class WatchingDialer final : public scanner::Dialer {
  public:
    explicit WatchingDialer(std::shared_ptr<scanner::Connector> connector)
        : real_(std::move(connector)) {}

    common::Task<scanner::DialResult> DialTimeout(std::string network, std::string address,
                                                  std::chrono::nanoseconds timeout) override {
        {
            std::lock_guard lock(mutex_);
            ++dialled_[address];
            mostAtOnce_ = std::max(mostAtOnce_, ++atOnce_);
        }
        asio::steady_timer hold(co_await asio::this_coro::executor, 2ms);
        co_await hold.async_wait(asio::as_tuple(asio::use_awaitable));
        auto result = co_await real_.DialTimeout(network, address, timeout);
        std::lock_guard lock(mutex_);
        --atOnce_;
        co_return result;
    }

    int mostAtOnce() const { return mostAtOnce_; }
    const std::map<std::string, int>& dialled() const { return dialled_; }

  private:
    scanner::NetDialer real_;
    std::mutex mutex_;
    int atOnce_ = 0;
    int mostAtOnce_ = 0;
    std::map<std::string, int> dialled_;
};

// The process cannot produce "too many open files" on demand without starving the test
// itself, so this dialer reports it for the first `failures` connects.
class DescriptorShortDialer final : public scanner::Dialer {
  public:
    DescriptorShortDialer(int failures, boost::system::error_code error)
        : failuresLeft_(failures), error_(error) {}

    common::Task<scanner::DialResult> DialTimeout(std::string network, std::string address,
                                                  std::chrono::nanoseconds timeout) override {
        attempts.push_back(std::chrono::steady_clock::now());
        if (failuresLeft_ > 0) {
            --failuresLeft_;
            co_return std::unexpected(error_);
        }
        co_return co_await real_.DialTimeout(network, address, timeout);
    }

    std::vector<std::chrono::steady_clock::time_point> attempts;

  private:
    scanner::NetDialer real_;
    int failuresLeft_;
    boost::system::error_code error_;
};

// Every test that connects for real runs with both connectors: the platform's (epoll on Linux)
// and the portable one of other platforms.
class WithConnector : public testing::TestWithParam<std::string> {
  protected:
    std::shared_ptr<scanner::Connector> connector() const {
        return GetParam() == "socket" ? scanner::makeSocketConnector()
                                      : scanner::makePlatformConnector();
    }
};
INSTANTIATE_TEST_SUITE_P(Connectors, WithConnector, testing::Values("platform", "socket"));

TEST_P(WithConnector, ScanFindsListeningMinersOnceEachInNumericOrder) {
    asio::io_context io;
    MinerPort miner9(io, "127.0.20.9");
    MinerPort miner10(io, "127.0.20.10");
    MinerPort miner200(io, "127.0.20.200");
    const std::vector<scanner::IPRangeFormat> items = {
        {"ip", "127.0.20.10"}, {"CIDR", "127.0.20.0/24"}, {"range", "127.0.20.8-127.0.20.12"},
        {"ip", "127.0.21.1"},  {"range", "127.0.20.1-"},
    };
    WatchingDialer dialer(connector());
    testing::internal::CaptureStdout();
    const auto found = runToEnd(io, scanner::ScanNetwork(items, dialer, {.maxInFlight = 16}));
    const auto text = testing::internal::GetCapturedStdout();

    EXPECT_EQ(found, (Addresses{"127.0.20.9", "127.0.20.10", "127.0.20.200"}));
    EXPECT_EQ(miner9.takeConnections(), 1);
    EXPECT_EQ(miner10.takeConnections(), 1);
    EXPECT_EQ(miner200.takeConnections(), 1);
    EXPECT_EQ(dialer.dialled().size(), 257u);
    for (const auto& [address, times] : dialer.dialled()) {
        EXPECT_EQ(times, 1) << address;
        EXPECT_TRUE(address.ends_with(":4028")) << address;
    }
    EXPECT_LE(dialer.mostAtOnce(), 16);
    EXPECT_EQ(dialer.mostAtOnce(), 16);

    EXPECT_TRUE(text.starts_with("ScanNetwork Ip = nil\nend create address \n")) << text;
    for (const char* line : {"127.0.20.9 4028 found!!!!! \n", "127.0.20.10 4028 found!!!!! \n",
                             "127.0.20.200 4028 found!!!!! \n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

TEST_P(WithConnector, ScanSharesItsWorkAcrossLoopThreads) {
    asio::io_context io;
    MinerPort miner(io, "127.0.21.77");
    scanner::NetDialer dialer(connector());
    const auto found = runToEnd(io, scanner::ScanNetwork({{"CIDR", "127.0.21.0/23"}}, dialer), 3);
    EXPECT_EQ(found, Addresses{"127.0.21.77"});
}

TEST_P(WithConnector, ScanWaitsOutSilentAddressesOnceAndFindsTheRest) {
    asio::io_context io;
    MinerPort miner(io, "127.0.26.2");
    MinerPort silent(io, "127.0.26.1", 0);  // accept queue full: handshakes are dropped
    tcp::socket queued(io);
    queued.connect({asio::ip::make_address_v4("127.0.26.1"), scanner::kMinerAPIPort});
    scanner::NetDialer dialer(connector());
    const auto started = std::chrono::steady_clock::now();
    const auto found =
        runToEnd(io, scanner::ScanNetwork({{"range", "127.0.26.1-127.0.26.3"}}, dialer));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(found, Addresses{"127.0.26.2"});
    EXPECT_GE(took, scanner::kProbeTimeout);
    EXPECT_LT(took, 3 * scanner::kProbeTimeout);
}

TEST(ScanNetwork, NothingToScanGivesAnEmptyList) {
    asio::io_context io;
    scanner::NetDialer dialer;
    testing::internal::CaptureStdout();
    const auto found =
        runToEnd(io, scanner::ScanNetwork(
                         {{"cidr", "127.0.27.0/24"}, {"range", "127.0.27.9-127.0.27.8"}}, dialer));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "end create address \n");
    EXPECT_TRUE(found.empty());
}

TEST(TCPScan, RetriesAfterADescriptorShortageOnlyAfterAPause) {
    asio::io_context io;
    MinerPort miner(io, "127.0.27.1");
    DescriptorShortDialer dialer(3, make_error_code(boost::system::errc::too_many_files_open));
    EXPECT_EQ(runToEnd(io, scanner::TCPScan("127.0.27.1", scanner::kMinerAPIPort, 1s, dialer)),
              scanner::kMinerAPIPort);
    ASSERT_EQ(dialer.attempts.size(), 4u);
    for (std::size_t i = 1; i < dialer.attempts.size(); ++i) {
        EXPECT_GE(dialer.attempts[i] - dialer.attempts[i - 1], scanner::kDescriptorRetryWait);
    }
    EXPECT_EQ(miner.takeConnections(), 1);
}

TEST(TCPScan, OtherFailuresAreNotRetried) {
    asio::io_context io;
    DescriptorShortDialer refused(1, make_error_code(boost::system::errc::connection_refused));
    EXPECT_EQ(runToEnd(io, scanner::TCPScan("127.0.27.2", scanner::kMinerAPIPort, 1s, refused)), 0);
    EXPECT_EQ(refused.attempts.size(), 1u);
}

TEST_P(WithConnector, ProbeGivesUpWhenTheConnectOutlastsTheTimeOut) {
    asio::io_context io;
    // A listener whose accept queue is full drops new handshakes: the connect hangs.
    MinerPort silent(io, "127.0.27.3", 0);
    tcp::socket queued(io);
    queued.connect({asio::ip::make_address_v4("127.0.27.3"), scanner::kMinerAPIPort});

    scanner::NetDialer dialer(connector());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runToEnd(io, scanner::TCPScan("127.0.27.3", scanner::kMinerAPIPort, 300ms, dialer)),
              0);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 5s);
}

// The dial's error, none when it connected.
common::Task<boost::system::error_code> dialError(scanner::Dialer& dialer, std::string network,
                                                  std::string address) {
    auto connection = co_await dialer.DialTimeout(std::move(network), std::move(address), 1s);
    co_return connection ? boost::system::error_code() : connection.error();
}

TEST_P(WithConnector, DialerRefusesWhatItCannotDial) {
    asio::io_context io;
    scanner::NetDialer dialer(connector());
    auto dial = [&](std::string network, std::string address) {
        return runToEnd(io, dialError(dialer, std::move(network), std::move(address)));
    };
    EXPECT_EQ(dial("udp", "127.0.27.4:4028"), boost::system::errc::address_family_not_supported);
    EXPECT_EQ(dial("tcp", "127.0.27.4"), boost::system::errc::invalid_argument);
    EXPECT_EQ(dial("tcp", "127.0.27.4:99999"), boost::system::errc::invalid_argument);
    EXPECT_EQ(dial("tcp", "127.0.27.4:4028"), boost::system::errc::connection_refused);
    EXPECT_TRUE(dial("tcp", "no-such-miner.invalid:4028").failed());
}

TEST_P(WithConnector, DialerOutlivesTheLoopOfItsFirstScan) {
    scanner::NetDialer dialer(connector());
    for (int loop = 0; loop < 2; ++loop) {
        asio::io_context io;
        MinerPort miner(io, "127.0.25.1");
        EXPECT_EQ(runToEnd(io, scanner::TCPScan("127.0.25.1", scanner::kMinerAPIPort, 1s, dialer)),
                  scanner::kMinerAPIPort);
        EXPECT_EQ(runToEnd(io, scanner::TCPScan("127.0.25.2", scanner::kMinerAPIPort, 1s, dialer)),
                  0);
    }
}

TEST(DescriptorLimit, ScanTakesHalfOfTheSoftLimit) {
    EXPECT_EQ(scanner::probeLimitFor(1024), 512u);
    EXPECT_EQ(scanner::probeLimitFor(1), 1u);
    EXPECT_EQ(scanner::probeLimitFor(0), 1u);
    EXPECT_EQ(scanner::probeLimitFor(UINT64_MAX), 65536u);
    const auto soft = scanner::raiseDescriptorLimit();
    EXPECT_GT(soft, 0u);
    EXPECT_EQ(scanner::raiseDescriptorLimit(), soft);
}

TEST(DescriptorLimit, RaisesTheSoftLimitToTheHardOne) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit lowered = before;
    lowered.rlim_cur = std::min<rlim_t>(before.rlim_max, 256);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const auto raised = scanner::raiseDescriptorLimit();
    rlimit after{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max == RLIM_INFINITY ? after.rlim_cur : before.rlim_max);
    EXPECT_EQ(raised, after.rlim_cur == RLIM_INFINITY ? UINT64_MAX : after.rlim_cur);
    setrlimit(RLIMIT_NOFILE, &before);
}

TEST(DescriptorLimit, NamesHowManyDevicesALimitHolds) {
    struct Case {
        std::uint64_t limit;
        std::uint64_t stored;
        std::uint64_t held;
        bool short_;
    };
    const Case cases[] = {
        {20000, 5000, 6000, false},  // a tenth kept back: (20000 - 2000) / 3
        {20000, 7000, 6000, true},
        {1024, 100, 256, false},  // at least 256 kept back: (1024 - 256) / 3
        {256, 1, 0, true},
        {UINT64_MAX, 100000, UINT64_MAX, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.limit << " / " << c.stored);
        EXPECT_EQ(scanner::devicesHeldBy(c.limit), c.held);
        const auto shortage = scanner::descriptorShortage(c.limit, c.stored);
        EXPECT_EQ(shortage.has_value(), c.short_);
        if (shortage) {
            EXPECT_EQ(*shortage, "the open-file limit of " + std::to_string(c.limit) +
                                     " holds about " + std::to_string(c.held) +
                                     " managed devices (3 connections each) and " +
                                     std::to_string(c.stored) +
                                     " are stored: devices beyond it will fail to connect until "
                                     "the limit is raised (the service's LimitNOFILE=, or "
                                     "ulimit -Hn for the user)");
        }
    }
}

}  // namespace
