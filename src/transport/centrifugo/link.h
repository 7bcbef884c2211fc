#pragma once

// One established WebSocket session of a real-time client: a reader, a writer with a queue,
// the replies being waited for, and dead-link detection. A link never reconnects; when it ends
// it reports how (LinkEnd) and is dropped. Everything runs on the owning client's strand.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/async.h"
#include "common/error.h"
#include "transport/centrifugo/codec.h"
#include "transport/centrifugo/reconnect_policy.h"
#include "transport/centrifugo/websocket.h"

namespace transport::centrifugo {

class Link : public std::enable_shared_from_this<Link> {
  public:
    struct Timing {
        std::chrono::milliseconds readTimeout{5000};  // wait for each reply
        std::chrono::milliseconds writeTimeout{1000};
    };
    using Encoder = std::function<std::string(std::uint32_t id)>;
    using ArrivalHook = std::function<void(const Reply&)>;

    struct Callbacks {
        std::function<void(Frame&&)> onPush;  // publications and unsubscribe pushes
        std::function<void(const LinkEnd&)> onEnd;
    };

    Link(asio::any_io_executor strand, std::shared_ptr<WebSocket> socket, ProtocolVersion version,
         Timing timing);

    // Starts the reader and the writer.
    void start(Callbacks callbacks);

    ProtocolVersion version() const { return version_; }
    const Codec& codec() const { return codecFor(version_); }
    bool ended() const { return end_.has_value(); }
    const std::optional<LinkEnd>& end() const { return end_; }

    // Sends the command `encode` builds for a fresh id and waits for its reply. Fails when the
    // link ends first, or when no reply comes within the read timeout (the link is then ended:
    // a peer that stops answering is treated as gone). `onArrival`, when given, sees the reply
    // the moment it is read, before any frame after it is dispatched.
    // (g++ 12: pass both as named values, never as lambda temporaries inside co_await.)
    common::Task<common::Result<Reply>> request(Encoder encode, ArrivalHook onArrival = {});
    // Queues a message that needs no reply.
    void send(std::string message);

    // v2: the link is dead when nothing arrives for `limit`; pings are answered when `pong`.
    void watchServerPings(std::chrono::milliseconds limit, bool pong);
    // v1: sends a ping command every `interval`; an unanswered ping ends the link.
    void sendClientPings(std::chrono::milliseconds interval);

    // Sends what is queued, then a close frame, and waits until the link has ended.
    common::Task<void> close(LinkEnd why);
    // Ends the link at once.
    void abort(LinkEnd why);

  private:
    struct Pending {
        explicit Pending(asio::any_io_executor executor) : signal(executor) {}
        asio::steady_timer signal;
        ArrivalHook onArrival;
        std::optional<common::Result<Reply>> outcome;
    };

    common::Task<void> readLoop();
    common::Task<void> writeLoop();
    common::Task<void> watchLoop(std::chrono::milliseconds limit);
    common::Task<void> pingLoop(std::chrono::milliseconds interval);
    void dispatch(Frame&& frame);
    void finish(LinkEnd why);
    void spawn(common::Task<void> task);

    asio::any_io_executor strand_;
    std::shared_ptr<WebSocket> socket_;
    ProtocolVersion version_;
    Timing timing_;
    Callbacks callbacks_;

    std::uint32_t nextId_ = 1;
    std::map<std::uint32_t, std::shared_ptr<Pending>> pending_;
    std::deque<std::string> outgoing_;
    asio::steady_timer writerWake_;
    asio::steady_timer heartbeat_;
    asio::steady_timer endSignal_;
    std::chrono::steady_clock::time_point lastReceived_;
    bool pong_ = false;
    std::optional<LinkEnd> closing_;  // set by close(): the end to report once the frame is out
    std::optional<LinkEnd> end_;
};

}  // namespace transport::centrifugo
