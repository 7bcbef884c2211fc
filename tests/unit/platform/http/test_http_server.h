#pragma once

// A real HTTP server on loopback for the client's tests (cpp-httplib on its own threads).
// Every request is recorded; `port` 0 picks a free port.

#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string body;
    httplib::Headers headers;
    int remotePort = 0;  // tells connections apart

    bool hasHeader(const std::string& name) const { return headers.count(name) > 0; }
    std::string header(const std::string& name) const {
        auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

class TestHttpServer {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // `keepAlive`: requests a client may send on one connection (1: closed after each).
    explicit TestHttpServer(Handler handler, std::string address = "127.0.0.1", int port = 0,
                            int keepAlive = 1)
        : handler_(std::move(handler)), address_(std::move(address)) {
        const auto route = [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(mutex_);
                requests_.push_back({request.method, request.path, request.body, request.headers,
                                     request.remote_port});
            }
            handler_(request, response);
        };
        server_.set_keep_alive_max_count(keepAlive);
        server_.Get(".*", route);
        server_.Post(".*", route);
        server_.Put(".*", route);
        server_.Delete(".*", route);
        if (port == 0) {
            port_ = server_.bind_to_any_port(address_);
        } else {
            port_ = server_.bind_to_port(address_, port) ? port : -1;
        }
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~TestHttpServer() {
        server_.stop();
        thread_.join();
    }

    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://" + address_ + ":" + std::to_string(port_) + path;
    }
    std::vector<RecordedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    Handler handler_;
    std::string address_;
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace testing_support
