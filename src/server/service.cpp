#include "server/service.h"

#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <system_error>

#include "logger/logger.h"
#include "server/request_guard.h"
#include "server/task_queue.h"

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

}  // namespace

Service::Service(Dependencies deps, ServiceOptions options)
    : options_(std::move(options)),
      endpoints_(std::move(deps)),
      router_(endpoints_, machineHostName()) {
    const auto maxThreads = options_.maxRequestThreads;
    server_.new_task_queue = [maxThreads] { return new GrowingTaskQueue(maxThreads); };
    // An idle kept-alive connection holds its thread; a short wait lets a shutdown finish soon.
    server_.set_keep_alive_timeout(1);
    server_.set_payload_max_length(options_.maxBodyBytes);
    // Only SO_REUSEADDR: two listeners must never share the port.
    server_.set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server_.set_exception_handler(
        [](const httplib::Request& request, httplib::Response& response, std::exception_ptr e) {
            std::string what = "unknown failure";
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& failure) {
                what = failure.what();
            } catch (...) {
            }
            logger::error().print("request ", request.method, " ", request.path, " failed: ", what);
            response.status = 500;
        });
    const auto route = [this](const httplib::Request& request, httplib::Response& response) {
        router_.handle(request, response);
    };
    server_.Get(".*", route);
    server_.Post(".*", route);
    server_.Put(".*", route);
    server_.Patch(".*", route);
    server_.Delete(".*", route);
    server_.Options(".*", route);
}

Service::~Service() {
    if (listener_.joinable()) {
        stopListening();
        listener_.join();
    }
}

void Service::stopListening() {
    closing_ = true;
    if (stopped_) {
        return;
    }
    stopped_ = true;
    while (!server_.is_running() &&
           listenerDone_.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    }
    server_.stop();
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
    if (port < 0) {
        fatal("listen tcp " + address + ": invalid port");
        return;
    }
    errno = 0;
    const int bound =
        port == 0 ? server_.bind_to_any_port(host) : (server_.bind_to_port(host, port) ? port : -1);
    if (bound < 0) {
        const int cause = errno;
        fatal("listen tcp " + address +
              ": bind: " + (cause != 0 ? std::system_category().message(cause) : "cannot listen"));
        return;
    }
    port_ = bound;
    endpoints_.setListenAddress(host, bound);
    std::promise<void> done;
    listenerDone_ = done.get_future();
    listener_ = std::thread([this, address, done = std::move(done)]() mutable {
        const bool ended = server_.listen_after_bind();
        if (!ended && !closing_) {
            fatal("listen tcp " + address + ": accept failed");
        }
        done.set_value();
    });
}

void Service::Close() {
    if (!listener_.joinable()) {
        return;
    }
    stopListening();
    if (listenerDone_.wait_for(options_.shutdownLimit) != std::future_status::ready) {
        fatal("Server Shutdown: context deadline exceeded");
        return;
    }
    listener_.join();
}

}  // namespace server
