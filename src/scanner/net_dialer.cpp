#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <charconv>

#include "scanner/dialer.h"
#include "scanner/ipv4.h"

namespace scanner {
namespace {

using asio::ip::tcp;
namespace errc = boost::system::errc;

// Runs `operation` against the deadline; the one that loses is cancelled and awaited, so
// nothing is left pending when this returns. Returns the operation's error, or timed_out.
template <class Operation>
common::Task<boost::system::error_code> beforeDeadline(Operation operation,
                                                       asio::steady_timer& deadline) {
    auto [order, error, timerError] =
        co_await asio::experimental::make_parallel_group(std::move(operation),
                                                         deadline.async_wait(asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)timerError;
    co_return order[0] == 1 ? boost::system::error_code(asio::error::timed_out) : error;
}

}  // namespace

common::Task<DialResult> NetDialer::DialTimeout(std::string network, std::string address,
                                                std::chrono::nanoseconds timeout) {
    if (network != "tcp" && network != "tcp4") {
        co_return std::unexpected(errc::make_error_code(errc::address_family_not_supported));
    }
    const auto colon = address.rfind(':');
    std::uint16_t port = 0;
    const char* portEnd = address.data() + address.size();
    const auto parsed = colon == std::string::npos
                            ? std::from_chars_result{nullptr, std::errc::invalid_argument}
                            : std::from_chars(address.data() + colon + 1, portEnd, port);
    if (parsed.ec != std::errc{} || parsed.ptr != portEnd) {
        co_return std::unexpected(errc::make_error_code(errc::invalid_argument));
    }
    const std::string_view host(address.data(), colon);

    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer deadline(executor, timeout);
    tcp::endpoint endpoint;
    if (const auto number = parseIPv4(host)) {
        endpoint = {asio::ip::address_v4(*number), port};
    } else {
        tcp::resolver resolver(executor);
        auto [order, error, results, timerError] =
            co_await asio::experimental::make_parallel_group(
                resolver.async_resolve(tcp::v4(), host, std::to_string(port), asio::deferred),
                deadline.async_wait(asio::deferred))
                .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        (void)timerError;
        if (order[0] == 1) {
            co_return std::unexpected(asio::error::timed_out);
        }
        if (error) {
            co_return std::unexpected(error);
        }
        if (results.empty()) {
            co_return std::unexpected(asio::error::host_not_found);
        }
        endpoint = results.begin()->endpoint();
    }

    tcp::socket socket(executor);
    boost::system::error_code error;
    socket.open(tcp::v4(), error);
    if (error) {
        co_return std::unexpected(error);
    }
    error = co_await beforeDeadline(socket.async_connect(endpoint, asio::deferred), deadline);
    if (error) {
        co_return std::unexpected(error);
    }
    co_return std::move(socket);
}

}  // namespace scanner
