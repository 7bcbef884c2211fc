#include "server/port_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace server {

common::Status portAvailable(const std::string& host, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        return common::fail("not an IPv4 address: " + host);
    }
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        return common::fail(std::system_category().message(errno));
    }
    // As the service's own listener does, so that connections of a previous listener that are
    // still closing do not count.
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    common::Status result;
    if (::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(sock, 1) != 0) {
        result = common::fail(std::system_category().message(errno));
    }
    ::close(sock);
    return result;
}

}  // namespace server
