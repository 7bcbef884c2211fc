#pragma once

// A controller on real event loops (three, one thread each: loop 0 is the controller's, the
// devices are dealt out over all three as the agent does) with a real store in a temporary
// directory, the real device layer (the placeholder driver answers for "0.0.0.0"; any other address
// gets the real cgminer-API detection), an ARP table the test writes, and the recording transport.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/event_loops.h"
#include "controller/device_controller.h"
#include "database/connector.h"
#include "support/log_capture.h"
#include "unit/controller/recording_transport.h"

namespace controller_test {

using namespace std::chrono_literals;

// The MAC the placeholder driver reports.
inline constexpr char kPlaceholderMac[] = "C8:11:16:00:1A:7E";
// Nothing listens there: building a driver for it fails at once.
inline constexpr char kSilentAddress[] = "127.0.71.9";

// Holds driver builds until opened: a restart or add that takes as long as the test wants.
class BuildGate {
  public:
    explicit BuildGate(asio::any_io_executor executor) : open_(std::move(executor), 0) {}
    asio::awaitable<void> pass() {
        ++entered_;
        co_await open_.async_receive(asio::as_tuple(asio::use_awaitable));
    }
    void open() { open_.close(); }
    int entered() const { return entered_.load(); }

  private:
    asio::experimental::concurrent_channel<void(boost::system::error_code)> open_;
    std::atomic<int> entered_{0};
};

class ControllerTest : public testing::Test {
  protected:
    ControllerTest();
    ~ControllerTest() override;

    // Periods short enough for a test, the fixed waits too.
    static controller::ControllerSettings shortSettings();
    static controller::RoutineTiming shortTiming();

    controller::Dependencies dependencies(controller::RoutineTiming timing = shortTiming());
    std::shared_ptr<controller::DeviceController> makeController(
        controller::ControllerSettings settings = shortSettings(),
        controller::RoutineTiming timing = shortTiming());
    // Makes the controller and runs it.
    std::shared_ptr<controller::DeviceController> startController(
        controller::ControllerSettings settings = shortSettings(),
        controller::RoutineTiming timing = shortTiming());

    void appendDevice(std::int64_t id, const std::string& ip, const std::string& mac,
                      bool correctPassword = true);
    database::Device storedDevice(std::int64_t id);
    void setArpTable(std::string text);
    // Builds from now on wait at the gate until it opens.
    BuildGate& gateBuilds();

    template <class T>
    T run(asio::awaitable<T> task) {
        return asio::co_spawn(loops_.executor(0), std::move(task), asio::use_future).get();
    }
    template <class T>
    std::future<T> start(asio::awaitable<T> task) {
        return asio::co_spawn(loops_.executor(0), std::move(task), asio::use_future);
    }
    common::EventLoops& loops() { return loops_; }

    // Polls until `condition` holds (false after `limit`).
    static bool eventually(const std::function<bool()>& condition,
                           std::chrono::milliseconds limit = 10s);
    // Closes the controller, lets go of it and waits until no task is left on the loops: every
    // routine has ended. False when tasks remain after `limit`.
    bool closeAndDrain(std::chrono::milliseconds limit = 10s);

    test_support::LogCapture log;
    std::unique_ptr<database::Connector> store;
    std::shared_ptr<RecordingTransport> transport;  // its handlers run on the test's loop
    std::shared_ptr<controller::DeviceController> controller;

  private:
    std::shared_ptr<BuildGate> currentGate();

    common::EventLoops loops_{3};
    asio::thread_pool pool_{2};
    std::mutex arpMutex_;
    std::shared_ptr<std::string> arpTable_ = std::make_shared<std::string>();
    std::mutex gateMutex_;
    std::shared_ptr<BuildGate> gate_;
};

}  // namespace controller_test
