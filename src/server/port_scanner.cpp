#include "server/port_scanner.h"

#include "scanner/port_scan.h"

namespace server {

asio::awaitable<std::vector<std::string>> PortScanner::ScanNetwork(
    std::vector<scanner::IPRangeFormat> items) {
    co_return co_await scanner::ScanNetwork(std::move(items), dialer_);
}

asio::awaitable<bool> PortScanner::Probe(std::string address) {
    const auto port = co_await scanner::TCPScan(std::move(address), scanner::kMinerAPIPort,
                                                scanner::kProbeTimeout, dialer_);
    co_return port != 0;
}

}  // namespace server
