#pragma once

// A miner on loopback for the driver's tests: the miner API (one command per connection, the
// reply as configured, then close) and a Digest-protected web server on port 80. Replies are
// raw texts, so a test controls every byte (trailing NUL, "}{", garbage).

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/async.h"
#include "unit/platform/http/test_http_server.h"

namespace testing_support {

class LoopbackMinerApi {
  public:
    explicit LoopbackMinerApi(std::string address, int port = 4028);
    ~LoopbackMinerApi();
    LoopbackMinerApi(const LoopbackMinerApi&) = delete;
    LoopbackMinerApi& operator=(const LoopbackMinerApi&) = delete;

    // The raw text answered to `command`; unknown commands get an "Invalid command" status.
    void reply(const std::string& command, std::string raw);
    // Accepts and reads, never answers.
    void setSilent(bool silent);
    // The same for one command only.
    void setSilentTo(const std::string& command, bool silent);
    // The request texts received, in order.
    std::vector<std::string> requests() const;
    int port() const { return port_; }

  private:
    asio::awaitable<void> accept();
    asio::awaitable<void> serve(asio::ip::tcp::socket socket);

    asio::io_context context_;
    asio::ip::tcp::acceptor acceptor_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> replies_;
    std::vector<std::string> requests_;
    bool silent_ = false;
    std::set<std::string> silentTo_;
    std::vector<std::shared_ptr<asio::ip::tcp::socket>> held_;
    std::thread thread_;
};

// The web interface: pages by path, behind Digest for `username`/`password` unless `open`.
class LoopbackMinerWeb {
  public:
    LoopbackMinerWeb(std::string address, std::string password = "root", bool open = false,
                     int port = 80);

    void page(const std::string& path, std::string body, int status = 200);
    std::vector<RecordedRequest> requests() const { return server_->requests(); }

  private:
    void handle(const httplib::Request& request, httplib::Response& response);
    bool authorised(const httplib::Request& request) const;

    std::string password_;
    bool open_;
    mutable std::mutex mutex_;
    std::map<std::string, std::pair<int, std::string>> pages_;
    std::unique_ptr<TestHttpServer> server_;
};

inline constexpr auto kNotFoundPage =
    "<html><head><title>404 - Not Found</title></head><body><h1>404 - Not Found</h1></body>"
    "</html>";

}  // namespace testing_support
