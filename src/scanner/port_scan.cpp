#include "scanner/port_scan.h"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <exception>
#include <string_view>

#include "common/go_format.h"
#include "logger/logger.h"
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

// Bookkeeping of one scan; touched only on the scan's strand.
struct ProbeBook {
    explicit ProbeBook(const asio::any_io_executor& executor)
        : slotFreed(executor, asio::steady_timer::time_point::max()) {}

    std::size_t inFlight = 0;
    std::vector<std::string> found;
    // Never expires; cancelling it wakes the spawner waiting for a free slot.
    asio::steady_timer slotFreed;
    bool spawnerWaiting = false;
};

common::Task<void> waitForProbeToEnd(ProbeBook& book) {
    book.spawnerWaiting = true;
    co_await book.slotFreed.async_wait(asio::as_tuple(asio::use_awaitable));
    book.spawnerWaiting = false;
}

common::Task<std::vector<std::string>> probeAll(std::vector<std::string> addresses,
                                                Dialer& dialer, std::size_t maxInFlight,
                                                std::ostream& out) {
    const auto executor = co_await asio::this_coro::executor;
    ProbeBook book(executor);
    for (const auto& address : addresses) {
        while (book.inFlight >= maxInFlight) {
            co_await waitForProbeToEnd(book);
        }
        ++book.inFlight;
        asio::co_spawn(executor, TCPScan(address, kMinerAPIPort, kProbeTimeout, dialer),
                       [&book, &address, &out](std::exception_ptr failure, int port) {
                           if (failure) {
                               logger::error().format("probe of %s failed: %s", address,
                                                      exceptionText(failure));
                           } else if (port != 0) {
                               book.found.push_back(address);
                               out << common::Sprintln(address, port, "found!!!!! ") << '\n';
                           }
                           --book.inFlight;
                           if (book.spawnerWaiting) {
                               book.slotFreed.cancel();
                           }
                       });
    }
    while (book.inFlight > 0) {
        co_await waitForProbeToEnd(book);
    }
    co_return std::move(book.found);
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
                                                   Dialer& dialer, std::size_t maxInFlight,
                                                   std::ostream& out) {
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    co_return co_await asio::co_spawn(
        strand, probeAll(std::move(addresses), dialer, std::max<std::size_t>(maxInFlight, 1), out),
        asio::use_awaitable);
}

common::Task<std::vector<std::string>> ScanNetwork(std::vector<IPRangeFormat> items,
                                                   Dialer& dialer, ScanOptions options) {
    auto& out = *options.out;
    auto addresses = expandAddresses(items, options.maxAddressesPerItem, out);
    out << "end create address \n";
    const auto maxInFlight = options.maxInFlight != 0
                                 ? options.maxInFlight
                                 : probeLimitFor(raiseDescriptorLimit());
    auto found = co_await findDevices(std::move(addresses), dialer, maxInFlight, out);
    sortAddresses(found);
    co_return found;
}

}  // namespace scanner
