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

// Connects, writes and reads; returns the raw reply or the failure text.
asio::awaitable<common::Result<std::string>> converse(Exchange& exchange, std::string host,
                                                      int port, std::string request) {
    boost::system::error_code ec;
    auto executor = co_await asio::this_coro::executor;
    auto address = asio::ip::make_address(host, ec);
    tcp::resolver::results_type endpoints;
    if (ec) {
        tcp::resolver resolver(executor);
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

common::Result<std::string> encodeCommand(const std::string& command, const Json& parameters) {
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

common::Result<Json> decodeReply(std::string raw) {
    try {
        auto reply = Json::parse(repairReply(std::move(raw)));
        if (reply.is_null()) {
            return Json::object();
        }
        if (!reply.is_object()) {
            return common::fail(std::string("failed to decode response: reply is a JSON ") +
                                reply.type_name() + ", not an object");
        }
        return reply;
    } catch (const Json::exception& error) {
        return common::fail(std::string("failed to decode response: ") + error.what());
    }
}

// Runs on a strand of its own so that the deadline and the socket never race.
asio::awaitable<common::Result<Json>> exchangeOnStrand(std::string host, int port,
                                                       std::chrono::nanoseconds timeout,
                                                       std::string command, Json parameters) {
    auto executor = co_await asio::this_coro::executor;
    Exchange exchange{host + ":" + std::to_string(port), tcp::socket(executor)};
    auto encoded = encodeCommand(command, parameters);
    if (!encoded) {
        co_return std::unexpected(encoded.error());
    }
    asio::steady_timer deadline(executor, timeout);
    auto talk = converse(exchange, host, port, std::move(*encoded));
    auto outcome = co_await (std::move(talk) || deadline.async_wait(asio::use_awaitable));
    if (exchange.socket.is_open()) {
        boost::system::error_code closeError;
        exchange.socket.close(closeError);
        if (closeError) {
            logger::error().print("Cgminer sendReadCGminerCommandInternal Close ",
                                  closeError.message());
        }
    }
    if (outcome.index() == 1) {
        co_return common::fail(failureText(exchange, "i/o timeout"));
    }
    auto& raw = std::get<0>(outcome);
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
