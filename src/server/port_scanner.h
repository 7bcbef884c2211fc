#pragma once

#include "scanner/dialer.h"
#include "server/seams.h"

namespace server {

// The scanner's port scan with the system's TCP connect. The dialer serves the event loop of
// its first scan: one PortScanner per loop.
class PortScanner final : public NetworkScanner {
  public:
    asio::awaitable<std::vector<std::string>> ScanNetwork(
        std::vector<scanner::IPRangeFormat> items) override;
    asio::awaitable<bool> Probe(std::string address) override;

  private:
    scanner::NetDialer dialer_;
};

}  // namespace server
