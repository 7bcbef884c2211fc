#include "server/service.h"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <charconv>

#include "logger/logger.h"
#include "scanner/descriptor_limit.h"
#include "server/request_guard.h"

namespace server {
namespace {

struct HostPort {
    std::string host;
    int port = -1;
};

HostPort splitAddress(const std::string& address) {
    const auto colon = address.rfind(':');
    if (colon == std::string::npos) {
        return {address, -1};
    }
    HostPort out{address.substr(0, colon), -1};
    const auto digits = std::string_view(address).substr(colon + 1);
    int port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error == std::errc() && end == digits.data() + digits.size() && port >= 0 &&
        port <= 65535) {
        out.port = port;
    }
    return out;
}

// A quarter of the descriptors for the web service: the miners' connections, the cloud's and
// the scans need the rest.
std::size_t connectionBound(std::size_t configured) {
    if (configured != 0) {
        return configured;
    }
    const auto descriptors = scanner::raiseDescriptorLimit();
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(descriptors / 4, 64, 4096));
}

// Accept failures that pass: the connection went before it was taken, or the process is short
// of descriptors or memory for a moment (connections that end free them).
bool isPassingAcceptFailure(const boost::system::error_code& error) {
    return error == asio::error::connection_aborted || error == asio::error::connection_reset ||
           error == boost::system::errc::too_many_files_open ||
           error == boost::system::errc::too_many_files_open_in_system ||
           error == asio::error::no_buffer_space || error == asio::error::no_memory ||
           error == boost::system::errc::protocol_error;
}

constexpr std::chrono::milliseconds kAcceptPause{50};

}  // namespace

Service::Service(Dependencies deps, ServiceOptions options)
    : options_(std::move(options)),
      endpoints_(std::move(deps)),
      router_(endpoints_, machineHostName()),
      requestThreads_(options_.maxRequestThreads),
      registry_({.perAddress = options_.connectionsPerAddress,
                 .total = connectionBound(options_.maxConnections)}),
      parts_{.router = router_,
             .requestThreads = requestThreads_,
             .registry = registry_,
             .limits = options_.connection},
      acceptStrand_(asio::make_strand(endpoints_.deps().loop)),
      acceptor_(acceptStrand_) {}

Service::~Service() {
    if (accepting_ && !closed_) {
        stopAccepting();
    }
    registry_.closeAllAndWait();
}

void Service::fatal(const std::string& text) const {
    if (options_.fatal) {
        options_.fatal(text);
    } else {
        logger::fatal().print(text);
    }
}

void Service::Run(const std::string& address) {
    const auto [host, port] = splitAddress(address);
    boost::system::error_code error;
    const auto ip = asio::ip::make_address(host, error);
    if (port < 0 || error) {
        fatal("listen tcp " + address + (port < 0 ? ": invalid port" : ": invalid address"));
        return;
    }
    const asio::ip::tcp::endpoint where(ip, static_cast<unsigned short>(port));
    // Only SO_REUSEADDR: two listeners must never share the port.
    acceptor_.open(where.protocol(), error);
    if (!error) {
        acceptor_.set_option(asio::socket_base::reuse_address(true), error);
    }
    if (!error) {
        acceptor_.bind(where, error);
    }
    if (!error) {
        acceptor_.listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        fatal("listen tcp " + address + ": bind: " + error.message());
        return;
    }
    port_ = acceptor_.local_endpoint().port();
    endpoints_.setListenAddress(host, port_);
    std::promise<void> done;
    acceptDone_ = done.get_future();
    accepting_ = true;
    asio::co_spawn(acceptStrand_, acceptLoop(address),
                   [done = std::move(done)](std::exception_ptr) mutable { done.set_value(); });
}

asio::awaitable<void> Service::acceptLoop(std::string address) {
    asio::steady_timer pause(acceptStrand_);
    for (;;) {
        auto strand = asio::make_strand(endpoints_.deps().loop);
        auto [error, socket] =
            co_await acceptor_.async_accept(strand, asio::as_tuple(asio::use_awaitable));
        if (!acceptor_.is_open() || error == asio::error::operation_aborted) {
            co_return;
        }
        if (error && isPassingAcceptFailure(error)) {
            pause.expires_after(kAcceptPause);
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            continue;
        }
        if (error) {
            if (!registry_.closing()) {
                fatal("listen tcp " + address + ": accept: " + error.message());
            }
            co_return;
        }
        serveConnection(std::move(socket), parts_);
    }
}

void Service::stopAccepting() {
    asio::post(acceptStrand_, [this] {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
    });
    acceptDone_.wait();
}

void Service::Close() {
    if (!accepting_ || closed_) {
        return;
    }
    closed_ = true;
    const auto deadline = std::chrono::steady_clock::now() + options_.shutdownLimit;
    stopAccepting();
    if (!registry_.closeAll(deadline)) {
        fatal("Server Shutdown: context deadline exceeded");
    }
}

}  // namespace server
