#include "server/connection.h"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <exception>
#include <memory>

#include "logger/line_safety.h"
#include "logger/logger.h"
#include "server/renderer.h"

namespace server {
namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;

using Phase = ConnectionRegistry::Phase;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::chrono::milliseconds kLinger{500};
constexpr std::size_t kLingerBytes = 1024 * 1024;

std::string failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

// The answer to a request the parser refused, or nothing when the client merely went away or
// ran out of time (then nobody is listening for an answer).
std::optional<Response> answerToReadFailure(const boost::system::error_code& error) {
    if (error == http::error::end_of_stream || error == beast::error::timeout ||
        error == asio::error::operation_aborted || error == asio::error::eof ||
        error == asio::error::connection_reset || error == asio::error::bad_descriptor ||
        error == http::error::partial_message) {
        return std::nullopt;
    }
    Response response;
    if (error == http::error::header_limit) {
        plainError(response, "request header too large", 431);
    } else if (error == http::error::body_limit) {
        plainError(response, "request body too large", 413);
    } else {
        plainError(response, "malformed request", 400);
    }
    return response;
}

Request headOf(const http::request<http::string_body>& message, std::string path,
               const std::string& remoteAddress) {
    Request head;
    head.method = std::string(message.method_string());
    head.path = std::move(path);
    head.query = queryOfTarget(message.target());
    for (const auto& field : message) {
        head.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    head.remoteAddress = remoteAddress;
    return head;
}

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(asio::ip::tcp::socket socket, std::string remoteAddress, ConnectionParts& parts)
        : stream_(std::move(socket)),
          grace_(stream_.get_executor()),
          remoteAddress_(std::move(remoteAddress)),
          parts_(parts) {}

    // Serves requests until the connection ends.
    static asio::awaitable<void> run(std::shared_ptr<Connection> self) {
        bool again = true;
        while (again) {
            again = co_await self->serveOne();
        }
        co_await self->lingerThenClose();
    }

    // After run, however it ended: closes the socket and leaves the registry.
    void finish(const std::exception_ptr& failure) {
        if (failure) {
            logger::error().print("connection from ", remoteAddress_,
                                  " failed: ", failureText(failure));
        }
        stream_.close();
        grace_.cancel();
        parts_.registry.leave(id_);
    }

    void setId(std::uint64_t id) { id_ = id; }

    // Any thread. Waiting and reading connections close now; during a shutdown a writer gets a
    // short while more, and a request being handled is answered first.
    void stop(bool shuttingDown) {
        asio::post(stream_.get_executor(), [weak = weak_from_this(), shuttingDown] {
            if (const auto self = weak.lock()) {
                self->stopOnStrand(shuttingDown);
            }
        });
    }

  private:
    void enter(Phase phase) {
        phase_ = phase;
        parts_.registry.enter(id_, phase);
    }

    void stopOnStrand(bool shuttingDown) {
        // A stop is delivered once: a connection between phases when it comes (its answer
        // written, the next request not yet awaited) must not wait for another request.
        stopped_ = true;
        if (phase_ == Phase::Waiting || phase_ == Phase::Reading) {
            stream_.close();
        } else if (phase_ == Phase::Writing && shuttingDown) {
            cutWriteAfter(parts_.limits.shutdownWrite);
        }
    }

    void cutWriteAfter(std::chrono::milliseconds grace) {
        grace_.expires_after(grace);
        grace_.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
            const auto self = weak.lock();
            if (!error && self && self->phase_ == Phase::Writing) {
                self->stream_.close();
            }
        });
    }

    // Closing a socket with unread bytes resets the connection, and a reset may destroy the last
    // answer before the client has read it (a refused request whose body was never read, say).
    // So the sending side closes first, and what the client still sends is read and dropped for
    // a moment.
    asio::awaitable<void> lingerThenClose() {
        enter(Phase::Waiting);
        boost::system::error_code ignored;
        stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        stream_.expires_after(kLinger);
        std::array<char, 4096> sink;
        for (std::size_t drained = 0; drained < kLingerBytes;) {
            const auto [error, read] = co_await stream_.async_read_some(asio::buffer(sink), kTuple);
            if (error) {
                break;
            }
            drained += read;
        }
    }

    // One request and its answer; whether the connection stays for another.
    asio::awaitable<bool> serveOne() {
        if (stopped_) {
            co_return false;
        }
        enter(Phase::Waiting);
        http::request_parser<http::string_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(parts_.limits.headerBytes));
        parser.body_limit(parts_.router.largestBody());
        stream_.expires_after(parts_.limits.header);
        const auto [headerError, headerBytes] =
            co_await http::async_read_header(stream_, buffer_, parser, kTuple);
        if (headerError) {
            if (auto answer = answerToReadFailure(headerError)) {
                co_await write(std::move(*answer), 11, false, false);
            }
            co_return false;
        }
        const auto& message = parser.get();
        const bool isHead = message.method() == http::verb::head;
        auto path = pathOfTarget(message.target());
        if (!path) {
            Response refused;
            plainError(refused, "malformed request", 400);
            co_await write(std::move(refused), message.version(), false, isHead);
            co_return false;
        }
        auto request = headOf(message, std::move(*path), remoteAddress_);
        if (auto early = parts_.router.answerHead(request)) {
            // The body, if any, is not read: the connection cannot carry another request then.
            const bool again = parser.is_done() && message.keep_alive();
            co_return co_await write(std::move(*early), message.version(), again, isHead);
        }

        const auto limit = parts_.router.bodyLimit(request);
        if (parser.content_length() && *parser.content_length() > limit) {
            Response refused;
            plainError(refused, "request body too large", 413);
            co_await write(std::move(refused), message.version(), false, isHead);
            co_return false;
        }
        parser.body_limit(limit);
        if (!parser.is_done()) {
            if (!co_await readBody(parser)) {
                co_return false;
            }
        }
        request.body = std::move(parser.get().body());
        const auto version = parser.get().version();
        const bool keepAlive = parser.get().keep_alive();

        enter(Phase::Handling);
        Response response;
        auto handle = [this, &request, &response] {
            try {
                parts_.router.handle(request, response);
            } catch (...) {
                logger::error().print("request ", logger::cutRequestText(request.method), " ",
                                      logger::cutRequestText(request.path),
                                      " failed: ", failureText(std::current_exception()));
                response = Response{};
                response.status = 500;
            }
        };
        co_await onRequestThread(parts_.requestThreads, std::move(handle));
        if (response.finishOnLoop) {
            const auto finish = std::exchange(response.finishOnLoop, nullptr);
            auto stopping = [this] { return stopped_ || parts_.registry.closing(); };
            co_await finish(response, std::move(stopping));
        }
        const bool again = keepAlive && !parts_.registry.closing();
        co_return co_await write(std::move(response), version, again, isHead);
    }

    asio::awaitable<bool> readBody(http::request_parser<http::string_body>& parser) {
        const auto& message = parser.get();
        if (beast::iequals(message[http::field::expect], "100-continue")) {
            http::response<http::empty_body> proceed{http::status::continue_, message.version()};
            stream_.expires_after(parts_.limits.write);
            const auto [error, written] = co_await http::async_write(stream_, proceed, kTuple);
            if (error) {
                co_return false;
            }
        }
        enter(Phase::Reading);
        stream_.expires_after(parts_.limits.body);
        const auto [error, read] = co_await http::async_read(stream_, buffer_, parser, kTuple);
        if (error) {
            if (auto answer = answerToReadFailure(error)) {
                co_await write(std::move(*answer), message.version(), false, false);
            }
            co_return false;
        }
        co_return true;
    }

    // Writes the answer; every answer carries "nosniff". Whether the connection stays.
    asio::awaitable<bool> write(Response response, unsigned version, bool keepAlive, bool isHead) {
        enter(Phase::Writing);
        http::response<http::string_body> out;
        out.version(version);
        out.result(static_cast<unsigned>(response.status));
        for (auto& [name, value] : response.headers) {
            out.insert(name, value);
        }
        out.set("X-Content-Type-Options", "nosniff");
        out.keep_alive(keepAlive);
        out.body() = std::move(response.body);
        out.prepare_payload();
        if (isHead) {
            const auto size = out.body().size();
            out.body().clear();
            out.content_length(size);
        }
        const bool closing = parts_.registry.closing();
        stream_.expires_after(closing ? parts_.limits.shutdownWrite : parts_.limits.write);
        const auto [error, written] = co_await http::async_write(stream_, out, kTuple);
        grace_.cancel();
        co_return !error && keepAlive && !closing && !stopped_;
    }

    beast::tcp_stream stream_;
    asio::steady_timer grace_;
    beast::flat_buffer buffer_;
    const std::string remoteAddress_;
    ConnectionParts& parts_;
    std::uint64_t id_ = 0;
    Phase phase_ = Phase::Waiting;  // on the strand only
    bool stopped_ = false;          // on the strand only
};

}  // namespace

void serveConnection(asio::ip::tcp::socket socket, ConnectionParts& parts) {
    boost::system::error_code error;
    const auto peer = socket.remote_endpoint(error);
    if (error) {
        return;  // gone already
    }
    const auto executor = socket.get_executor();
    auto connection =
        std::make_shared<Connection>(std::move(socket), peer.address().to_string(), parts);
    const auto id =
        parts.registry.admit(peer.address().to_string(),
                             [weak = std::weak_ptr<Connection>(connection)](bool shuttingDown) {
                                 if (const auto self = weak.lock()) {
                                     self->stop(shuttingDown);
                                 }
                             });
    if (!id) {
        return;  // the connection closes as it goes out of scope
    }
    connection->setId(*id);
    asio::co_spawn(executor, Connection::run(connection),
                   [connection](std::exception_ptr failure) { connection->finish(failure); });
}

}  // namespace server
