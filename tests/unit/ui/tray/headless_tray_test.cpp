#include "ui/tray/headless_tray.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(HeadlessTray, QuitEndsRunOnceAndCallsOnExitWithoutSignal) {
    asio::io_context io;
    tray::HeadlessTray tray(io.get_executor());
    std::promise<void> ready;
    std::thread quitter([&] {
        ready.get_future().wait();
        tray.quit();
        tray.quit();  // a second quit changes nothing
    });
    int exits = 0;
    int signal = -1;
    tray.run([&] { ready.set_value(); },
             [&](int s) {
                 ++exits;
                 signal = s;
             });
    quitter.join();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(signal, 0);
}

TEST(HeadlessTray, TermAndInterruptSignalsEndRun) {
    for (int sent : {SIGTERM, SIGINT}) {
        asio::io_context io;
        tray::HeadlessTray tray(io.get_executor());
        int signal = -1;
        tray.run([sent] { std::raise(sent); }, [&](int s) { signal = s; });
        EXPECT_EQ(signal, sent);
    }
}

TEST(HeadlessTray, ClicksOfAllItemsArriveInOrder) {
    asio::io_context io;
    tray::HeadlessTray tray(io.get_executor());
    auto& add = tray.addMenuItem("Add", "add miner");
    auto& quit = tray.addMenuItem("Quit", "Quit the whole app");
    ASSERT_EQ(tray.item("Quit"), &quit);
    EXPECT_EQ(tray.item("Quit")->tooltip(), "Quit the whole app");
    EXPECT_EQ(tray.item("Show miners"), nullptr);

    add.click();
    quit.click();
    add.click();
    std::vector<std::string> taken;
    std::function<void()> next = [&] {
        tray.clicks().asyncNext([&](boost::system::error_code ec, tray::MenuItem* item) {
            if (!ec) {
                taken.push_back(item->title());
                next();
            }
        });
    };
    next();
    io.run_for(50ms);
    EXPECT_EQ(taken, (std::vector<std::string>{"Add", "Quit", "Add"}));
    quit.click();
    io.run_for(50ms);
    EXPECT_EQ(taken.back(), "Quit");
}

}  // namespace
