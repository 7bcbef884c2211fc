#pragma once

// A client that writes exactly the bytes a test gives it, as a hostile or broken client would
// (duplicate headers, escapes, a body that never comes), and reads answers with a deadline.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace server_test {

struct RawAnswer {
    int status = 0;
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;

    std::string header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

class RawConnection {
  public:
    // Connects to 127.0.0.1:`port`, from `source` (another loopback address) when given.
    explicit RawConnection(int port, const std::string& source = "") {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (!source.empty()) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
                throw std::runtime_error("cannot bind to " + source);
            }
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            throw std::runtime_error("cannot connect");
        }
    }
    ~RawConnection() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // False when the peer has closed the connection.
    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

    // One answer; nothing when the connection closes or `limit` passes first. The answer to a
    // HEAD request (`bodiless`) has a Content-Length but no body.
    std::optional<RawAnswer> answer(std::chrono::milliseconds limit = std::chrono::seconds(10),
                                    bool bodiless = false) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto parsed = parse(bodiless)) {
                return parsed;
            }
            if (!fill(deadline)) {
                return std::nullopt;
            }
        }
    }

    // Whether the peer closes the connection within `limit` (what it sends meanwhile is kept).
    bool closedWithin(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (fill(deadline)) {
        }
        return closed_;
    }

    bool closed() const { return closed_; }

  private:
    // Reads what arrives before the deadline; false once the peer closed or time is up.
    bool fill(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{fd_, POLLIN, 0};
        if (closed_ || left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char chunk[65536];
        const auto got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0) {
            closed_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    std::optional<RawAnswer> parse(bool bodiless) {
        const auto headEnd = buffer_.find("\r\n\r\n");
        if (headEnd == std::string::npos) {
            return std::nullopt;
        }
        RawAnswer answer;
        const auto statusLine = buffer_.substr(0, buffer_.find("\r\n"));
        answer.status = std::atoi(statusLine.substr(statusLine.find(' ') + 1).c_str());
        std::size_t at = statusLine.size() + 2;
        while (at < headEnd) {
            const auto end = buffer_.find("\r\n", at);
            const auto line = buffer_.substr(at, end - at);
            const auto colon = line.find(':');
            auto name = line.substr(0, colon);
            std::ranges::transform(name, name.begin(), [](unsigned char c) {
                return static_cast<char>(std::tolower(c));
            });
            auto value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            answer.headers.emplace(name, value);
            at = end + 2;
        }
        const auto length =
            bodiless
                ? 0
                : static_cast<std::size_t>(std::atoll(answer.header("content-length").c_str()));
        if (buffer_.size() < headEnd + 4 + length) {
            return std::nullopt;
        }
        answer.body = buffer_.substr(headEnd + 4, length);
        buffer_.erase(0, headEnd + 4 + length);
        return answer;
    }

    int fd_ = -1;
    std::string buffer_;
    bool closed_ = false;
};

}  // namespace server_test
