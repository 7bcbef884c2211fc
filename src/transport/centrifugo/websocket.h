#pragma once

// One WebSocket connection (plain or over TLS) with the deadlines the real-time client needs.
// Every operation runs on the executor given to `dial` (the owning client's strand); at most one
// read and one write or close may be outstanding at a time.

#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "common/async.h"
#include "common/error.h"
#include "transport/centrifugo/ws_url.h"

namespace transport::centrifugo {

struct CloseFrame {
    std::uint32_t code = 0;
    std::string reason;
};

struct ReadFailure {
    std::string error;
    std::optional<CloseFrame> closed;  // set when the peer ended the link with a close frame
};

class WebSocket : public std::enable_shared_from_this<WebSocket> {
    struct Impl;
    struct Private {};

  public:
    // Connects, runs the TLS handshake (wss: the peer's certificate is verified against `tls`,
    // including its host name) and the WebSocket upgrade, all within `timeout`. Name resolution
    // is bounded by the system resolver's own limits.
    static common::Task<common::Result<std::shared_ptr<WebSocket>>> dial(
        asio::any_io_executor executor, WsUrl url, asio::ssl::context* tls,
        std::chrono::milliseconds timeout);

    WebSocket(Private, std::unique_ptr<Impl> impl);
    ~WebSocket();

    // The next complete text or binary message.
    common::Task<std::expected<std::string, ReadFailure>> read();
    // Sends one text message; a write that has not finished after `timeout` aborts the link.
    common::Task<common::Status> write(std::string text, std::chrono::milliseconds timeout);
    // Starts the closing handshake; aborts the link when it does not finish within `timeout`.
    common::Task<void> close(std::uint16_t code, std::chrono::milliseconds timeout);
    // Closes the socket at once; outstanding operations fail.
    void abort();

  private:
    void armDeadline(std::chrono::milliseconds timeout);
    void disarmDeadline();

    std::unique_ptr<Impl> impl_;
};

}  // namespace transport::centrifugo
