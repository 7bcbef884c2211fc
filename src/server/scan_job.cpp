#include "server/scan_job.h"

#include <algorithm>
#include <boost/asio/experimental/parallel_group.hpp>
#include <exception>

#include "device/device_types/device_types.h"
#include "logger/logger.h"
#include "scanner/ip_range.h"
#include "scanner/ipv4.h"

namespace server {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t catalogueIdOf(const MinerTypes& types, const std::string& code) {
    std::int64_t id = 0;
    for (const auto& type : types) {
        if (type.Code == code) {
            id = type.ID;
        }
    }
    return id;
}

std::string_view stateName(ScanJob::State state) {
    switch (state) {
        case ScanJob::State::Running:
            return "running";
        case ScanJob::State::Done:
            return "done";
        case ScanJob::State::Cancelled:
            return "cancelled";
    }
    return "done";
}

// Runs `count` copies of `worker` on the caller's executor and waits for all of them; the first
// failure is passed on once every copy has ended (they share the caller's frame).
template <class Worker>
asio::awaitable<void> runWorkers(Worker& worker, std::size_t count) {
    if (count == 0) {
        co_return;
    }
    const auto executor = co_await asio::this_coro::executor;
    using Task = decltype(asio::co_spawn(executor, worker(), asio::deferred));
    std::vector<Task> tasks;
    for (std::size_t i = 0; i < count; ++i) {
        tasks.push_back(asio::co_spawn(executor, worker(), asio::deferred));
    }
    auto group = asio::experimental::make_parallel_group(std::move(tasks));
    auto allDone = group.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    const auto [order, failures] = co_await std::move(allDone);
    for (const auto& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

// What one identification hands back to the worker waiting for it.
struct Identification {
    bool done = false;
    device::DeviceInfo info;
};

}  // namespace

ScanJob::ScanJob(std::int64_t id, std::vector<std::string> addresses,
                 std::unordered_set<std::string> managed, NetworkScanner& scanner,
                 DeviceLayer& devices, CloudApi& cloud, std::shared_ptr<std::atomic<bool>> busy,
                 ScanJobOptions options)
    : id_(id),
      addresses_(std::move(addresses)),
      managed_(std::move(managed)),
      scanner_(scanner),
      layer_(devices),
      cloud_(cloud),
      busy_(std::move(busy)),
      options_(options) {}

void ScanJob::start(asio::any_io_executor loop) {
    auto strand = asio::make_strand(loop);
    asio::co_spawn(
        strand, [self = shared_from_this()]() { return self->run(); },
        [self = shared_from_this()](std::exception_ptr failure) {
            if (failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& error) {
                    logger::error().print("scan job failed: ", error.what());
                }
                self->finish();
            }
        });
}

asio::awaitable<void> ScanJob::run() {
    auto types = co_await cloud_.getMinerTypes();
    {
        std::lock_guard lock(mu_);
        if (types) {
            types_ = std::move(*types);
        } else {
            typesMissing_ = true;
        }
    }
    co_await probeAll();
    std::vector<std::string> open;
    {
        std::lock_guard lock(mu_);
        scanner::sortAddresses(open_);
        open = open_;
        phase_ = "identifying";
    }
    if (!cancelled_) {
        co_await identifyAll();
    }
    finish();
}

asio::awaitable<void> ScanJob::probeAll() {
    std::size_t next = 0;
    auto worker = [&]() -> asio::awaitable<void> {
        while (!cancelled_ && next < addresses_.size()) {
            const auto address = addresses_[next++];
            const bool answered = co_await scanner_.Probe(address);
            std::lock_guard lock(mu_);
            ++probed_;
            if (answered && !managed_.contains(address)) {
                open_.push_back(address);
            }
        }
    };
    co_await runWorkers(worker, std::min(options_.probesInFlight, addresses_.size()));
}

asio::awaitable<void> ScanJob::identifyAll() {
    std::vector<std::string> open;
    {
        std::lock_guard lock(mu_);
        open = open_;
    }
    std::size_t next = 0;
    auto worker = [&]() -> asio::awaitable<void> {
        while (!cancelled_ && next < open.size()) {
            auto address = open[next++];
            co_await identifyOne(std::move(address));
        }
    };
    co_await runWorkers(worker, std::min(options_.identificationsInFlight, open.size()));
}

// The identification runs as a task of its own; the worker waits for it until the deadline or
// a cancel, whichever comes first. An identification that outlives its deadline ends on its
// own later (its drivers' own time limits) and is ignored.
asio::awaitable<void> ScanJob::identifyOne(std::string address) {
    const auto executor = co_await asio::this_coro::executor;
    auto outcome = std::make_shared<Identification>();
    asio::co_spawn(
        executor,
        [&layer = layer_, address, outcome]() -> asio::awaitable<void> {
            std::vector<std::string> one{address};
            auto infos = co_await layer.IdentifyAll(std::move(one));
            if (!infos.empty()) {
                outcome->info = std::move(infos.front());
            }
            outcome->done = true;
        },
        asio::detached);
    const auto deadline = Clock::now() + options_.identifyDeadline;
    asio::steady_timer pause(executor);
    while (!outcome->done && !cancelled_ && Clock::now() < deadline) {
        pause.expires_after(options_.pollInterval);
        co_await pause.async_wait(asio::use_awaitable);
    }
    if (outcome->done) {
        addDevice(address, std::move(outcome->info), false);
    } else if (!cancelled_) {
        addDevice(address, {}, true);
    }
}

void ScanJob::addDevice(const std::string& address, device::DeviceInfo info, bool timedOut) {
    if (info.model.empty()) {
        info.model = "undefined";
    }
    std::lock_guard lock(mu_);
    const auto code = device_types::FindBestMatch(info.model, types_);
    Json entry{{"ip", address},
               {"model", info.model},
               {"mac", info.mac},
               {"type_code", code},
               {"typeId", catalogueIdOf(types_, code)}};
    if (timedOut) {
        ++timedOut_;
        const auto ms = options_.identifyDeadline.count();
        entry["error"] = "no answer within " + (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s"
                                                               : std::to_string(ms) + " ms");
    } else if (info.error) {
        entry["error"] = info.error->message;
    }
    ++identified_;
    found_.push_back(std::move(entry));
}

void ScanJob::finish() {
    {
        std::lock_guard lock(mu_);
        if (state_ != State::Running) {
            return;
        }
        state_ = cancelled_ ? State::Cancelled : State::Done;
        phase_ = "done";
        ended_ = Clock::now();
    }
    *busy_ = false;
}

Json ScanJob::progress(std::size_t since) const {
    std::lock_guard lock(mu_);
    const auto end = state_ == State::Running ? Clock::now() : ended_;
    Json devices = Json::array();
    for (std::size_t i = since; i < found_.size(); ++i) {
        devices.push_back(found_[i]);
    }
    return Json{
        {"id", id_},
        {"state", stateName(state_)},
        {"phase", phase_},
        {"addresses", addresses_.size()},
        {"probed", probed_},
        {"open", open_.size()},
        {"identified", identified_},
        {"timed_out", timedOut_},
        {"elapsed_ms",
         std::chrono::duration_cast<std::chrono::milliseconds>(end - started_).count()},
        {"total", found_.size()},
        {"miner_types", !typesMissing_},
        {"devices", std::move(devices)},
    };
}

}  // namespace server
