// The miner-API exchange: connect, write one command, read to the end, repair, decode.
//
// One exchange is one object: its socket, one deadline timer re-armed for each stage and the
// reply read straight into its buffer. It runs on the caller's loop; an executor that other
// threads may run too gets a strand of its own for it, so that the deadline and the socket never
// race.

#include "common/event_loops.h"
#include "device/cgminer/transports.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

using asio::ip::tcp;

enum class Stage { Dial, Write, Read };

// What one read asks the socket for; the reply grows by this much at a time.
constexpr std::size_t kReadChunk = 8192;

class Exchange : public std::enable_shared_from_this<Exchange> {
  public:
    Exchange(const asio::any_io_executor& executor, std::string host, int port)
        : socket(executor), deadline_(executor), host_(std::move(host)), port_(port) {}

    tcp::socket socket;
    Stage stage = Stage::Dial;
    std::string reply;

    // The stage that follows has `limit`; when it passes, the socket's operations are cancelled
    // and fail as "i/o timeout".
    void arm(std::chrono::nanoseconds limit) {
        expired_ = false;
        deadline_.expires_after(limit);
        // A deadline that passed just as its stage ended must not cut the next stage short.
        deadline_.async_wait(
            [self = shared_from_this(), stage = ++armings_](boost::system::error_code ec) {
                if (!ec && stage == self->armings_) {
                    self->expired_ = true;
                    boost::system::error_code ignored;
                    self->socket.cancel(ignored);
                }
            });
    }
    void disarm() { deadline_.cancel(); }
    bool expired() const { return expired_; }

    common::Error failure(const std::string& cause) const {
        const auto address = host_ + ":" + std::to_string(port_);
        switch (stage) {
            case Stage::Dial:
                return {"failed to dial: dial tcp " + address + ": " + cause};
            case Stage::Write:
                return {"failed to write command: write tcp " + address + ": " + cause};
            case Stage::Read:
                break;
        }
        return {"failed to read response: read tcp " + address + ": " + cause};
    }
    // The failure of an operation that ended with `ec`: a time-out when the deadline cancelled it.
    common::Error failure(const boost::system::error_code& ec, const char* operation = "") const {
        return failure(expired_ ? std::string("i/o timeout") : operation + ec.message());
    }

  private:
    asio::steady_timer deadline_;
    unsigned armings_ = 0;
    bool expired_ = false;
    const std::string host_;
    const int port_;
};

// Resolves and connects.
asio::awaitable<common::Status> dial(Exchange& exchange, const std::string& host, int port) {
    boost::system::error_code ec;
    auto address = asio::ip::make_address(host, ec);
    if (!ec) {
        const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
        std::tie(ec) =
            co_await exchange.socket.async_connect(endpoint, asio::as_tuple(asio::use_awaitable));
    } else {
        tcp::resolver resolver(exchange.socket.get_executor());
        const auto service = std::to_string(port);
        tcp::resolver::results_type endpoints;
        std::tie(ec, endpoints) =
            co_await resolver.async_resolve(host, service, asio::as_tuple(asio::use_awaitable));
        if (ec) {
            co_return std::unexpected(exchange.expired() ? exchange.failure("i/o timeout")
                                                         : exchange.failure(ec.message()));
        }
        std::tie(ec, std::ignore) = co_await asio::async_connect(
            exchange.socket, endpoints, asio::as_tuple(asio::use_awaitable));
    }
    if (ec) {
        co_return std::unexpected(exchange.failure(ec, "connect: "));
    }
    co_return common::ok();
}

// Writes the command and reads the reply to the end of the stream.
asio::awaitable<common::Status> converse(Exchange& exchange, const std::string& request) {
    boost::system::error_code ec;
    exchange.stage = Stage::Write;
    if (exchange.expired()) {
        co_return std::unexpected(exchange.failure("i/o timeout"));
    }
    std::tie(ec, std::ignore) = co_await asio::async_write(exchange.socket, asio::buffer(request),
                                                           asio::as_tuple(asio::use_awaitable));
    if (ec) {
        co_return std::unexpected(exchange.failure(ec));
    }
    exchange.stage = Stage::Read;
    auto& reply = exchange.reply;
    while (true) {
        if (exchange.expired()) {
            co_return std::unexpected(exchange.failure("i/o timeout"));
        }
        const auto had = reply.size();
        reply.resize(had + kReadChunk);
        std::size_t got = 0;
        std::tie(ec, got) = co_await exchange.socket.async_read_some(
            asio::buffer(reply.data() + had, kReadChunk), asio::as_tuple(asio::use_awaitable));
        reply.resize(had + got);
        if (ec == asio::error::eof) {
            co_return common::ok();
        }
        if (ec) {
            co_return std::unexpected(exchange.failure(ec));
        }
        if (reply.size() > kMaxApiReplyBytes) {
            co_return std::unexpected(exchange.failure(
                "reply larger than " + std::to_string(kMaxApiReplyBytes) + " bytes"));
        }
    }
}

common::Result<std::string> encodeCommand(const std::string& command, const Json& parameters) {
    if (!parameters.is_object()) {
        try {
            return R"({"command":)" + Json(command).dump() + "}";
        } catch (const Json::exception& error) {
            return common::fail(std::string("failed to marshal command: ") + error.what());
        }
    }
    Json request = Json::object();
    request["command"] = command;
    for (const auto& [key, value] : parameters.items()) {
        request[key] = value;
    }
    try {
        return request.dump();  // keys in byte order, no blanks
    } catch (const Json::exception& error) {
        return common::fail(std::string("failed to marshal command: ") + error.what());
    }
}

// The connect has the request time-out as its own limit, and the exchange that follows gets a
// fresh one: a miner slow to accept and slow to answer still has the whole time-out for each.
asio::awaitable<common::Result<std::string>> exchangeOn(asio::any_io_executor executor,
                                                        std::string host, int port,
                                                        std::chrono::nanoseconds timeout,
                                                        std::string command, Json parameters) {
    auto encoded = encodeCommand(command, parameters);
    if (!encoded) {
        co_return std::unexpected(encoded.error());
    }
    const auto exchange = std::make_shared<Exchange>(executor, host, port);
    exchange->arm(timeout);
    auto outcome = co_await dial(*exchange, host, port);
    if (outcome) {
        exchange->arm(timeout);
        outcome = co_await converse(*exchange, *encoded);
    }
    exchange->disarm();
    if (exchange->socket.is_open()) {
        boost::system::error_code closeError;
        exchange->socket.close(closeError);
        if (closeError) {
            logger::error().print("Cgminer sendReadCGminerCommandInternal Close ",
                                  closeError.message());
        }
    }
    if (!outcome) {
        co_return std::unexpected(outcome.error());
    }
    co_return std::move(exchange->reply);
}

}  // namespace

interfaces::Task<std::string> exchangeApiCommand(std::string host, int port,
                                                 std::chrono::nanoseconds timeout,
                                                 std::string command, Json parameters) {
    auto executor = co_await asio::this_coro::executor;
    if (common::isThisThreadsLoop(executor)) {
        auto exchange = exchangeOn(executor, std::move(host), port, timeout, std::move(command),
                                   std::move(parameters));
        co_return co_await std::move(exchange);
    }
    const asio::any_io_executor strand = asio::make_strand(executor);
    auto exchange = exchangeOn(strand, std::move(host), port, timeout, std::move(command),
                               std::move(parameters));
    co_return co_await asio::co_spawn(strand, std::move(exchange), asio::use_awaitable);
}

interfaces::Task<Json> decodedCommand(const Cgminer::ApiTextSender& send, std::string command,
                                      Json parameters) {
    auto exchange = send(std::move(command), std::move(parameters));
    auto raw = co_await std::move(exchange);
    if (!raw) {
        co_return std::unexpected(raw.error());
    }
    co_return decodeReply(std::move(*raw));
}

interfaces::Task<Json> sendReadCGminerCommandInternal(std::string host, int port,
                                                      std::chrono::nanoseconds timeout,
                                                      std::string command, Json parameters) {
    auto exchange = exchangeApiCommand(std::move(host), port, timeout, std::move(command),
                                       std::move(parameters));
    auto raw = co_await std::move(exchange);
    if (!raw) {
        co_return std::unexpected(raw.error());
    }
    co_return decodeReply(std::move(*raw));
}

}  // namespace cgminer
