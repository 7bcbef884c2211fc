#include "scanner/port_scan.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "common/go_format.h"
#include "logger/logger.h"
#include "logger/stdout.h"
#include "scanner/address_cursor.h"
#include "scanner/descriptor_limit.h"

namespace scanner {
namespace {

bool isDescriptorShortage(const boost::system::error_code& error) {
    return error == boost::system::errc::too_many_files_open ||
           error == boost::system::errc::too_many_files_open_in_system;
}

std::string exceptionText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// What the probes of one scan share. Probes may run on several loop threads at once.
struct ScanBook {
    // The next address to probe; nothing when none is left. Called under `mutex`.
    std::function<std::optional<std::string>()> next;
    std::mutex mutex;  // guards `next` and `found`
    std::vector<std::string> found;

    std::optional<std::string> take() {
        std::lock_guard lock(mutex);
        return next();
    }
};

struct WorkersDone {
    WorkersDone(const asio::any_io_executor& executor, std::size_t workers)
        : running(workers), signal(executor, 1) {}

    std::atomic<std::size_t> running;
    asio::experimental::concurrent_channel<void(boost::system::error_code)> signal;
};

// One of the scan's workers: probes the next address nobody has taken, until none is left.
// The number of workers is the bound on connects in flight.
common::Task<void> probeWorker(ScanBook& book, Dialer& dialer) {
    while (auto next = book.take()) {
        const auto address = std::move(*next);
        const int port = co_await TCPScan(address, kMinerAPIPort, kProbeTimeout, dialer);
        if (port != 0) {
            std::lock_guard lock(book.mutex);
            book.found.push_back(address);
            logger::Println(address, port, "found!!!!! ");
        }
    }
}

}  // namespace

common::Task<int> TCPScan(std::string address, int port, std::chrono::nanoseconds timeout,
                          Dialer& dialer) {
    const auto target = address + ":" + std::to_string(port);
    for (int attempt = 1;; ++attempt) {
        auto connection = co_await dialer.DialTimeout("tcp", target, timeout);
        if (connection) {
            boost::system::error_code error;
            connection->close(error);
            if (error) {
                logger::error().format("Failed to close connection: %v", error.message());
            }
            co_return port;
        }
        if (!isDescriptorShortage(connection.error()) || attempt == kDescriptorRetryLimit) {
            co_return 0;
        }
        // Descriptors free up as other probes end; spinning would only burn the loop thread.
        asio::steady_timer pause(co_await asio::this_coro::executor, kDescriptorRetryWait);
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
    }
}

namespace {

// Probes what `next` yields with `workers` probes in flight; the addresses that accepted, in
// the order they answered.
common::Task<std::vector<std::string>> probeAll(std::function<std::optional<std::string>()> next,
                                                std::size_t workers, Dialer& dialer) {
    const auto executor = co_await asio::this_coro::executor;
    ScanBook book{.next = std::move(next)};
    // Shared with the workers' completions, so the last one may still be signalling while this
    // coroutine has already resumed and returned.
    auto done = std::make_shared<WorkersDone>(executor, workers);
    for (std::size_t i = 0; i < workers; ++i) {
        asio::co_spawn(executor, probeWorker(book, dialer), [done](std::exception_ptr failure) {
            if (failure) {
                logger::error().print("scan worker failed: ", exceptionText(failure));
            }
            if (done->running.fetch_sub(1) == 1) {
                done->signal.try_send(boost::system::error_code());
            }
        });
    }
    co_await done->signal.async_receive(asio::as_tuple(asio::use_awaitable));
    co_return std::move(book.found);
}

std::size_t workersFor(std::size_t maxInFlight, std::uint64_t addresses) {
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(maxInFlight, 1, std::max<std::uint64_t>(addresses, 1)));
}

}  // namespace

common::Task<std::vector<std::string>> findDevices(std::vector<std::string> addresses,
                                                   Dialer& dialer, std::size_t maxInFlight) {
    const auto workers = workersFor(maxInFlight, addresses.size());
    std::size_t at = 0;
    auto next = [&addresses, at]() mutable -> std::optional<std::string> {
        return at < addresses.size() ? std::optional(addresses[at++]) : std::nullopt;
    };
    co_return co_await probeAll(std::move(next), workers, dialer);
}

common::Task<std::vector<std::string>> ScanNetwork(std::vector<IPRangeFormat> items, Dialer& dialer,
                                                   ScanOptions options) {
    // Addresses are made as the probes take them, never listed whole.
    AddressCursor cursor(items, options.maxAddressesPerItem);
    logger::Print("end create address \n");
    const auto maxInFlight =
        options.maxInFlight != 0 ? options.maxInFlight : probeLimitFor(raiseDescriptorLimit());
    const auto workers = workersFor(maxInFlight, cursor.named());
    auto next = [&cursor] { return cursor.next(); };
    auto found = co_await probeAll(std::move(next), workers, dialer);
    sortAddresses(found);
    co_return found;
}

}  // namespace scanner
