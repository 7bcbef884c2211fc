#include "cmd/restart_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(RestartChannel, SenderWaitsUntilTheShellTookTheValue) {
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::jthread loop([&] { io.run(); });
    cmd::RestartChannel channel(io.get_executor());

    std::atomic<bool> sent{false};
    std::jthread sender([&] {
        channel.send(true);
        sent = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(sent);  // unbuffered: nobody has received yet

    std::promise<bool> received;
    asio::co_spawn(io, channel.receive(),
                   [&](std::exception_ptr, bool value) { received.set_value(value); });
    EXPECT_TRUE(received.get_future().get());
    sender.join();
    EXPECT_TRUE(sent);
    work.reset();
}

}  // namespace
