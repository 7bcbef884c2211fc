#include "scanner/port_scan.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <exception>
#include <mutex>
#include <span>
#include <string_view>

#include "common/go_format.h"
#include "logger/logger.h"
#include "logger/stdout.h"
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
    std::span<const std::string> addresses;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;  // guards `found`
    std::vector<std::string> found;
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
    for (auto at = book.next.fetch_add(1); at < book.addresses.size();
         at = book.next.fetch_add(1)) {
        const auto& address = book.addresses[at];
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

common::Task<std::vector<std::string>> findDevices(std::vector<std::string> addresses,
                                                   Dialer& dialer, std::size_t maxInFlight) {
    const auto executor = co_await asio::this_coro::executor;
    ScanBook book{.addresses = addresses};
    const auto workers =
        std::clamp<std::size_t>(maxInFlight, 1, std::max<std::size_t>(addresses.size(), 1));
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

common::Task<std::vector<std::string>> ScanNetwork(std::vector<IPRangeFormat> items, Dialer& dialer,
                                                   ScanOptions options) {
    auto addresses = expandAddresses(items, options.maxAddressesPerItem);
    logger::Print("end create address \n");
    const auto maxInFlight =
        options.maxInFlight != 0 ? options.maxInFlight : probeLimitFor(raiseDescriptorLimit());
    auto found = co_await findDevices(std::move(addresses), dialer, maxInFlight);
    sortAddresses(found);
    co_return found;
}

}  // namespace scanner
