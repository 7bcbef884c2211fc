#pragma once

// Opening TCP connections for the port scan. The scan's caller passes the dialer, so tests can
// wrap the real one.

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "common/async.h"

namespace scanner {

// The connection, or the system's error code: the scan tells a shortage of descriptors from
// other failures by its code, not by its wording.
using DialResult = std::expected<asio::ip::tcp::socket, boost::system::error_code>;

class Dialer {
  public:
    virtual ~Dialer() = default;
    // Connects to `address` ("host:port") over `network` ("tcp" or "tcp4") within `timeout`,
    // which covers a host-name lookup too. The socket belongs to the calling coroutine's
    // executor. A connect that does not finish in time fails with asio::error::timed_out.
    virtual common::Task<DialResult> DialTimeout(std::string network, std::string address,
                                                 std::chrono::nanoseconds timeout) = 0;
};

class Connector;

// A plain TCP connect bounded by the time-out. Host names are looked up for IPv4 only.
// Safe from several threads. Dials that overlap in time must come from one io_context; between
// them the dialer holds nothing of the loop, so it may outlive one io_context and serve another.
class NetDialer final : public Dialer {
  public:
    NetDialer();
    explicit NetDialer(std::shared_ptr<Connector> connector);

    common::Task<DialResult> DialTimeout(std::string network, std::string address,
                                         std::chrono::nanoseconds timeout) override;

  private:
    std::shared_ptr<Connector> connector_;
};

}  // namespace scanner
