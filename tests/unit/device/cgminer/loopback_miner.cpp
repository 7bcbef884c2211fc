#include "unit/device/cgminer/loopback_miner.h"

#include <nlohmann/json.hpp>
#include <regex>

#include "platform/http/digest.h"
#include "unit/platform/http/digest_check.h"

namespace testing_support {

using asio::ip::tcp;

LoopbackMinerApi::LoopbackMinerApi(std::string address, int port)
    : acceptor_(context_,
                tcp::endpoint(asio::ip::make_address(address), static_cast<unsigned short>(port))) {
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(context_, accept(), asio::detached);
    thread_ = std::thread([this] { context_.run(); });
}

LoopbackMinerApi::~LoopbackMinerApi() {
    context_.stop();
    thread_.join();
}

void LoopbackMinerApi::reply(const std::string& command, std::string raw) {
    std::lock_guard lock(mutex_);
    replies_[command] = std::move(raw);
}

void LoopbackMinerApi::setSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

void LoopbackMinerApi::setSilentTo(const std::string& command, bool silent) {
    std::lock_guard lock(mutex_);
    if (silent) {
        silentTo_.insert(command);
    } else {
        silentTo_.erase(command);
    }
}

std::vector<std::string> LoopbackMinerApi::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

asio::awaitable<void> LoopbackMinerApi::accept() {
    while (true) {
        auto [ec, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
        if (ec) {
            co_return;
        }
        asio::co_spawn(context_, serve(std::move(socket)), asio::detached);
    }
}

asio::awaitable<void> LoopbackMinerApi::serve(tcp::socket socket) {
    std::string request;
    char chunk[4096];
    while (!nlohmann::json::accept(request)) {
        auto [ec, got] = co_await socket.async_read_some(asio::buffer(chunk),
                                                         asio::as_tuple(asio::use_awaitable));
        if (ec) {
            co_return;
        }
        request.append(chunk, got);
    }
    std::string answer;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        const auto command = nlohmann::json::parse(request).value("command", "");
        if (silent_ || silentTo_.contains(command)) {
            held_.push_back(std::make_shared<tcp::socket>(std::move(socket)));
            co_return;
        }
        const auto found = replies_.find(command);
        answer = found != replies_.end()
                     ? found->second
                     : R"({"STATUS":[{"STATUS":"E","Code":14,"Msg":"Invalid command"}],"id":1})";
    }
    co_await asio::async_write(socket, asio::buffer(answer), asio::as_tuple(asio::use_awaitable));
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

LoopbackMinerWeb::LoopbackMinerWeb(std::string address, std::string password, bool open, int port)
    : password_(std::move(password)), open_(open) {
    server_ = std::make_unique<TestHttpServer>(
        [this](const httplib::Request& request, httplib::Response& response) {
            handle(request, response);
        },
        std::move(address), port);
}

void LoopbackMinerWeb::page(const std::string& path, std::string body, int status) {
    std::lock_guard lock(mutex_);
    pages_[path] = {status, std::move(body)};
}

bool LoopbackMinerWeb::authorised(const httplib::Request& request) const {
    // The nonce never goes stale here: a client that kept it counts on from 1.
    return testing_support::answersDigest(
        request, R"(Digest realm="antMiner Configuration", nonce="n0nce", qop="auth")", password_);
}

void LoopbackMinerWeb::handle(const httplib::Request& request, httplib::Response& response) {
    if (!open_ && !authorised(request)) {
        response.status = 401;
        response.set_header("WWW-Authenticate",
                            R"(Digest realm="antMiner Configuration", nonce="n0nce", qop="auth")");
        response.set_content("<html>401 Unauthorized</html>", "text/html");
        return;
    }
    std::lock_guard lock(mutex_);
    const auto found = pages_.find(request.path);
    if (found == pages_.end()) {
        response.status = 404;
        response.set_content(kNotFoundPage, "text/html");
        return;
    }
    response.status = found->second.first;
    response.set_content(found->second.second, "text/plain");
}

}  // namespace testing_support
