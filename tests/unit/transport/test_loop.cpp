#include "test_loop.h"

namespace transport::testing {

TestLoop::TestLoop() : work_(asio::make_work_guard(io_)) {
    for (int i = 0; i < 2; ++i) {
        threads_.emplace_back([this] { io_.run(); });
    }
}

TestLoop::~TestLoop() {
    // Let closing connections finish their goodbyes, then stop whatever is left.
    work_.reset();
    for (int i = 0; i < 50 && !io_.stopped(); ++i) {
        std::this_thread::sleep_for(20ms);
    }
    io_.stop();
    for (auto& thread : threads_) {
        thread.join();
    }
}

void EventRecorder::add(std::string line) {
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    changed_.notify_all();
}

bool EventRecorder::waitFor(const std::string& prefix, std::chrono::milliseconds timeout,
                            int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        int found = 0;
        for (const auto& line : lines_) {
            found += line.starts_with(prefix) ? 1 : 0;
        }
        return found >= count;
    });
}

int EventRecorder::count(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    int found = 0;
    for (const auto& line : lines_) {
        found += line.starts_with(prefix) ? 1 : 0;
    }
    return found;
}

std::vector<std::string> EventRecorder::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::string EventRecorder::text() const {
    std::string all;
    for (const auto& line : lines()) {
        all += line + "\n";
    }
    return all;
}

centrifugo::ClientEvents EventRecorder::clientEvents() {
    return centrifugo::ClientEvents{
        .onConnect =
            [this](const centrifugo::ConnectEvent& event) {
                add("connect " + event.clientId + " " +
                    std::string(centrifugo::protocolName(event.protocol)));
            },
        .onDisconnect =
            [this](const centrifugo::DisconnectEvent& event) {
                add("disconnect " + std::to_string(event.code) + " " + event.reason +
                    (event.reconnect ? " reconnect" : " final"));
            },
        .onError = [this](const centrifugo::ErrorEvent& event) { add("error " + event.message); },
    };
}

centrifugo::SubscriptionEvents EventRecorder::subscriptionEvents() {
    return centrifugo::SubscriptionEvents{
        .onPublication =
            [this](const centrifugo::PublicationEvent& event) {
                add("publication " + event.channel + " " + event.data);
            },
        .onSubscribed =
            [this](const centrifugo::SubscribedEvent& event) {
                add("subscribed " + event.channel + (event.resubscribed ? " resubscribed" : ""));
            },
        .onSubscriptionFailed =
            [this](const centrifugo::SubscriptionFailedEvent& event) {
                add("subscription-failed " + event.channel + " " + event.error);
            },
    };
}

}  // namespace transport::testing
