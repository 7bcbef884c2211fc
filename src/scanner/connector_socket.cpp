#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>

#include "scanner/connector.h"

namespace scanner {
namespace {

using asio::ip::tcp;

class SocketConnector final : public Connector {
  public:
    common::Task<DialResult> connect(tcp::endpoint endpoint,
                                     std::chrono::steady_clock::time_point deadline) override {
        const auto executor = co_await asio::this_coro::executor;
        tcp::socket socket(executor);
        boost::system::error_code error;
        socket.open(tcp::v4(), error);
        if (error) {
            co_return std::unexpected(error);
        }
        // The loser of the two is cancelled and awaited, so nothing is left pending.
        asio::steady_timer timer(executor, deadline);
        auto [order, connectError, timerError] =
            co_await asio::experimental::make_parallel_group(
                socket.async_connect(endpoint, asio::deferred), timer.async_wait(asio::deferred))
                .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        (void)timerError;
        if (order[0] == 1) {
            co_return std::unexpected(asio::error::timed_out);
        }
        if (connectError) {
            co_return std::unexpected(connectError);
        }
        co_return std::move(socket);
    }
};

}  // namespace

std::shared_ptr<Connector> makeSocketConnector() {
    return std::make_shared<SocketConnector>();
}

}  // namespace scanner
