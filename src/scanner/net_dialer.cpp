#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <charconv>

#include "scanner/connector.h"
#include "scanner/dialer.h"
#include "scanner/ipv4.h"

namespace scanner {
namespace {

using asio::ip::tcp;
namespace errc = boost::system::errc;

// Host names are rare in a scan; their lookup lives apart so the common path stays small.
common::Task<std::expected<tcp::endpoint, boost::system::error_code>> resolveBefore(
    std::string host, std::uint16_t port, std::chrono::steady_clock::time_point deadline) {
    const auto executor = co_await asio::this_coro::executor;
    tcp::resolver resolver(executor);
    asio::steady_timer timer(executor, deadline);
    auto [order, error, results, timerError] =
        co_await asio::experimental::make_parallel_group(
            resolver.async_resolve(tcp::v4(), host, std::to_string(port), asio::deferred),
            timer.async_wait(asio::deferred))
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
    co_return results.begin()->endpoint();
}

}  // namespace

NetDialer::NetDialer() : connector_(makePlatformConnector()) {}

NetDialer::NetDialer(std::shared_ptr<Connector> connector) : connector_(std::move(connector)) {}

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

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    tcp::endpoint endpoint;
    if (const auto number = parseIPv4(host)) {
        endpoint = {asio::ip::address_v4(*number), port};
    } else {
        auto resolved = co_await resolveBefore(std::string(host), port, deadline);
        if (!resolved) {
            co_return std::unexpected(resolved.error());
        }
        endpoint = *resolved;
    }
    co_return co_await connector_->connect(endpoint, deadline);
}

}  // namespace scanner
