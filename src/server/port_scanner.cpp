#include "server/port_scanner.h"

#include "scanner/port_scan.h"

namespace server {

asio::awaitable<std::vector<std::string>> PortScanner::ScanNetwork(
    std::vector<scanner::IPRangeFormat> items) {
    co_return co_await scanner::ScanNetwork(std::move(items), dialer_);
}

}  // namespace server
