// The miner-API exchange: connect, write one command, read to the end, repair, decode.

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "device/cgminer/transports.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

enum class Stage { Dial, Write, Read };

struct Exchange {
    std::string address;  // host:port as dialled
    tcp::socket socket;
    Stage stage = Stage::Dial;
    std::string reply;
};

std::string failureText(const Exchange& exchange, const std::string& cause) {
    switch (exchange.stage) {
        case Stage::Dial:
            return "failed to dial: dial tcp " + exchange.address + ": " + cause;
        case Stage::Write:
            return "failed to write command: write tcp " + exchange.address + ": " + cause;
        case Stage::Read:
            break;
    }
    return "failed to read response: read tcp " + exchange.address + ": " + cause;
}

// Resolves and connects; the failure text carries the dial stage.
asio::awaitable<common::Status> dial(Exchange& exchange, std::string host, int port) {
    boost::system::error_code ec;
    auto address = asio::ip::make_address(host, ec);
    tcp::resolver::results_type endpoints;
    if (ec) {
        tcp::resolver resolver(exchange.socket.get_executor());
        const auto service = std::to_string(port);
        std::tie(ec, endpoints) =
            co_await resolver.async_resolve(host, service, asio::as_tuple(asio::use_awaitable));
        if (ec) {
            co_return common::fail(failureText(exchange, ec.message()));
        }
    } else {
        endpoints = tcp::resolver::results_type::create(
            tcp::endpoint(address, static_cast<unsigned short>(port)), host, "");
    }
    std::tie(ec, std::ignore) = co_await asio::async_connect(exchange.socket, endpoints,
                                                             asio::as_tuple(asio::use_awaitable));
    if (ec) {
        co_return common::fail(failureText(exchange, "connect: " + ec.message()));
    }
    co_return common::ok();
}

// Writes the command and reads the reply to the end of the stream.
asio::awaitable<common::Result<std::string>> converse(Exchange& exchange, std::string request) {
    boost::system::error_code ec;
    exchange.stage = Stage::Write;
    std::tie(ec, std::ignore) = co_await asio::async_write(exchange.socket, asio::buffer(request),
                                                           asio::as_tuple(asio::use_awaitable));
    if (ec) {
        co_return common::fail(failureText(exchange, ec.message()));
    }
    exchange.stage = Stage::Read;
    char chunk[16384];
    while (true) {
        std::size_t got = 0;
        std::tie(ec, got) = co_await exchange.socket.async_read_some(
            asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
        exchange.reply.append(chunk, got);
        if (ec == asio::error::eof) {
            break;
        }
        if (ec) {
            co_return common::fail(failureText(exchange, ec.message()));
        }
        if (exchange.reply.size() > kMaxApiReplyBytes) {
            co_return common::fail(failureText(
                exchange, "reply larger than " + std::to_string(kMaxApiReplyBytes) + " bytes"));
        }
    }
    co_return std::move(exchange.reply);
}

// Runs one step of the exchange against a deadline of its own; a step still running when the
// deadline passes is cancelled and fails with "i/o timeout" at the stage it reached.
template <class T>
asio::awaitable<common::Result<T>> withinLimit(Exchange& exchange, std::chrono::nanoseconds limit,
                                               asio::awaitable<common::Result<T>> step) {
    asio::steady_timer deadline(exchange.socket.get_executor(), limit);
    auto outcome = co_await (std::move(step) || deadline.async_wait(asio::use_awaitable));
    if (outcome.index() == 1) {
        co_return common::fail(failureText(exchange, "i/o timeout"));
    }
    co_return std::move(std::get<0>(outcome));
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
    if (parameters.is_object()) {
        for (const auto& [key, value] : parameters.items()) {
            request[key] = value;
        }
    }
    try {
        return request.dump();  // keys in byte order, no blanks
    } catch (const Json::exception& error) {
        return common::fail(std::string("failed to marshal command: ") + error.what());
    }
}

// Runs on a strand of its own so that the deadlines and the socket never race. The connect has
// the request time-out as its own limit, and the exchange that follows gets a fresh one: a
// miner slow to accept and slow to answer still has the whole time-out for each.
asio::awaitable<common::Result<Json>> exchangeOnStrand(std::string host, int port,
                                                       std::chrono::nanoseconds timeout,
                                                       std::string command, Json parameters) {
    auto executor = co_await asio::this_coro::executor;
    Exchange exchange{host + ":" + std::to_string(port), tcp::socket(executor)};
    auto encoded = encodeCommand(command, parameters);
    if (!encoded) {
        co_return std::unexpected(encoded.error());
    }
    auto connecting = dial(exchange, host, port);
    auto connected = co_await withinLimit(exchange, timeout, std::move(connecting));
    common::Result<std::string> raw = std::unexpected(common::Error{});
    if (connected) {
        auto talking = converse(exchange, std::move(*encoded));
        raw = co_await withinLimit(exchange, timeout, std::move(talking));
    } else {
        raw = std::unexpected(connected.error());
    }
    if (exchange.socket.is_open()) {
        boost::system::error_code closeError;
        exchange.socket.close(closeError);
        if (closeError) {
            logger::error().print("Cgminer sendReadCGminerCommandInternal Close ",
                                  closeError.message());
        }
    }
    if (!raw) {
        co_return std::unexpected(raw.error());
    }
    co_return decodeReply(std::move(*raw));
}

}  // namespace

interfaces::Task<Json> sendReadCGminerCommandInternal(std::string host, int port,
                                                      std::chrono::nanoseconds timeout,
                                                      std::string command, Json parameters) {
    auto executor = co_await asio::this_coro::executor;
    auto strand = asio::make_strand(executor);
    auto exchange =
        exchangeOnStrand(std::move(host), port, timeout, std::move(command), std::move(parameters));
    auto result = co_await asio::co_spawn(strand, std::move(exchange), asio::use_awaitable);
    co_return result;
}

}  // namespace cgminer
