#pragma once

// The connect step of NetDialer: one TCP connect to an IPv4 endpoint, bounded by a deadline.
//
// Two implementations: the portable one drives an Asio socket and a timer per connect; the Linux
// one watches every pending connect of the dialer through one epoll set that the loop waits on
// as a single descriptor, so a scan of thousands of addresses costs little more than the
// connects themselves. NetDialer takes the platform's one unless told otherwise.

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <memory>

#include "common/async.h"
#include "scanner/dialer.h"

namespace scanner {

class Connector {
  public:
    virtual ~Connector() = default;
    // Connects to `endpoint`; a connect still pending at `deadline` fails with
    // asio::error::timed_out. The socket belongs to the calling coroutine's executor. Safe to
    // call from several threads at once; connects pending together come from one io_context.
    virtual common::Task<DialResult> connect(asio::ip::tcp::endpoint endpoint,
                                             std::chrono::steady_clock::time_point deadline) = 0;
};

// Asio socket and timer per connect; any platform.
std::shared_ptr<Connector> makeSocketConnector();
// The platform's fastest: the epoll set on Linux, the socket one elsewhere.
std::shared_ptr<Connector> makePlatformConnector();

}  // namespace scanner
