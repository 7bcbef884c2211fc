/*
 * Fetches a list of pages over one non-blocking connection, one request at a time, answering
 * Digest challenges on the way. fetch() prepares the first request and socket events drive the
 * rest: takeReply() cuts whole replies out of in_, and replyEnded() repeats the page, moves to the
 * next or finishes. A set done_ marks a fetch under way. The last challenge outlives both the
 * fetch and the connection, so later requests can carry their authorisation from the start.
 */
#include <arpa/inet.h>
#include <openssl/evp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "miner_exchanges.h"

namespace floorclient {
namespace {

std::string md5Hex(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex(size * 2, '0');
    for (unsigned int i = 0; i < size; ++i) {
        hex[2 * i] = kHex[digest[i] >> 4];
        hex[2 * i + 1] = kHex[digest[i] & 15];
    }
    return hex;
}

// The value of `name` in a header block ("\r\n"-separated lines), without regard to case.
std::string_view headerValue(std::string_view head, std::string_view name) {
    // The search begins after the first line break, so the status line is never taken for a
    // header.
    std::size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string_view::npos) {
        at += 2;
        if (head.size() - at > name.size() && head[at + name.size()] == ':' &&
            strncasecmp(head.data() + at, name.data(), name.size()) == 0) {
            auto value = head.substr(at + name.size() + 1);
            value = value.substr(0, value.find("\r\n"));
            while (!value.empty() && value.front() == ' ') {
                value.remove_prefix(1);
            }
            return value;
        }
    }
    return {};
}

// `name="value"` (or name=value) inside a Digest challenge.
std::string parameter(std::string_view challenge, std::string_view name) {
    for (std::size_t at = challenge.find(name); at != std::string_view::npos;
         at = challenge.find(name, at + 1)) {
        // A match must start a word and be followed directly by '=': looking for "nonce" skips the
        // one inside "cnonce=".
        const bool starts = at == 0 || challenge[at - 1] == ' ' || challenge[at - 1] == ',';
        if (!starts || at + name.size() >= challenge.size() || challenge[at + name.size()] != '=') {
            continue;
        }
        auto value = challenge.substr(at + name.size() + 1);
        if (!value.empty() && value.front() == '"') {
            value.remove_prefix(1);
            return std::string(value.substr(0, value.find('"')));
        }
        return std::string(value.substr(0, value.find_first_of(", ")));
    }
    return {};
}

}  // namespace

WebSession::WebSession(EventLoop& loop, sockaddr_in miner, std::string user, std::string password)
    : loop_(loop), miner_(miner), user_(std::move(user)), password_(std::move(password)) {
    std::array<char, INET_ADDRSTRLEN> text{};
    inet_ntop(AF_INET, &miner_.sin_addr, text.data(), text.size());
    host_ = text.data();
}

WebSession::~WebSession() {
    closeConnection();
}

// Only the address of `paths` is kept, so the vector must stay alive until `done` runs or the
// fetch is aborted.
void WebSession::fetch(const std::vector<std::string>& paths, Done done) {
    paths_ = &paths;
    next_ = 0;
    allOk_ = true;
    retried_ = false;
    done_ = std::move(done);
    sendCurrent();
}

bool WebSession::connectIfClosed() {
    if (fd_ >= 0) {
        return true;
    }
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return false;
    }
    connected_ = false;
    in_.clear();
    const int result = connect(fd_, reinterpret_cast<const sockaddr*>(&miner_), sizeof miner_);
    // EINPROGRESS is the normal answer of a non-blocking connect; onEvents() learns from EPOLLOUT
    // that the socket can be written.
    if ((result != 0 && errno != EINPROGRESS) || !loop_.watch(fd_, *this)) {
        closeConnection();
        return false;
    }
    return true;
}

std::string WebSession::authorization(const std::string& path) {
    // With no challenge yet the request goes out bare, and the 401 it draws supplies the nonce.
    if (challenge_.nonce.empty()) {
        return {};
    }
    std::array<char, 9> nc{};
    // The count belongs to the nonce and rises with each request that uses it: the first sends
    // 00000001, the next 00000002. It enters both the hash and the header, so the two must use the
    // same text.
    std::snprintf(nc.data(), nc.size(), "%08x", ++nonceCount_);
    const std::string cnonce = "f1008c0a";
    const auto ha2 = md5Hex("GET:" + path);
    const auto response = challenge_.qop ? md5Hex(ha1_ + ":" + challenge_.nonce + ":" + nc.data() +
                                                  ":" + cnonce + ":auth:" + ha2)
                                         : md5Hex(ha1_ + ":" + challenge_.nonce + ":" + ha2);
    std::string header = "Authorization: Digest username=\"" + user_ + "\", realm=\"" +
                         challenge_.realm + "\", nonce=\"" + challenge_.nonce + "\", uri=\"" +
                         path + "\", algorithm=MD5, response=\"" + response + "\"";
    if (challenge_.qop) {
        header += std::string(", qop=auth, nc=") + nc.data() + ", cnonce=\"" + cnonce + "\"";
    }
    if (!challenge_.opaque.empty()) {
        header += ", opaque=\"" + challenge_.opaque + "\"";
    }
    return header + "\r\n";
}

void WebSession::sendCurrent() {
    if (!connectIfClosed()) {
        allOk_ = false;
        finish(false);
        return;
    }
    const auto& path = (*paths_)[next_];
    out_ = "GET " + path + " HTTP/1.1\r\nHost: " + host_ + "\r\n" + authorization(path) + "\r\n";
    outSent_ = 0;
    ++requests_;
    // On a connection still being opened the request waits in out_ until onEvents() flushes it.
    if (connected_) {
        flush();
    }
}

void WebSession::flush() {
    while (outSent_ < out_.size()) {
        const auto wrote = send(fd_, out_.data() + outSent_, out_.size() - outSent_, MSG_NOSIGNAL);
        if (wrote < 0) {
            if (errno != EAGAIN) {
                closeConnection();
                finish(false);
            }
            return;
        }
        outSent_ += static_cast<std::size_t>(wrote);
    }
}

void WebSession::onEvents(std::uint32_t events) {
    if (fd_ < 0) {
        return;
    }
    if ((events & EPOLLOUT) != 0 && !connected_) {
        connected_ = true;
        if (done_ && outSent_ < out_.size()) {
            flush();
        }
    }
    // flush() may have closed the connection, so the descriptor is tested again.
    if (fd_ >= 0 && (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) {
        readReplies();
    }
}

void WebSession::readReplies() {
    // Shared by all sessions, which works because the loop has one thread and the bytes are copied
    // to in_ before anything else runs.
    static std::array<char, 16384> buffer;
    const int reading = fd_;
    bool closed = false;
    // The descriptor is edge-triggered, so it is read until recv() has no more: bytes left behind
    // would not be announced again.
    while (true) {
        const auto got = recv(fd_, buffer.data(), buffer.size(), 0);
        if (got > 0) {
            in_.append(buffer.data(), static_cast<std::size_t>(got));
            continue;
        }
        closed = got == 0 || errno != EAGAIN;
        break;
    }
    while (done_ && fd_ == reading && takeReply()) {
    }
    if (!closed || fd_ != reading) {
        return;  // still open, or already replaced by a new connection
    }
    // What the decision below needs is taken now, because closeConnection() clears in_.
    const bool awaiting = done_ != nullptr;
    const bool partial = !in_.empty();
    const auto headEnd = in_.find("\r\n\r\n");
    int status = 0;
    // "HTTP/1.1 200 OK" gives 200; text that does not match leaves 0, which counts as a failed
    // page.
    std::sscanf(in_.c_str(), "HTTP/1.%*d %d", &status);
    closeConnection();
    if (!awaiting) {
        return;  // the miner closed an idle kept connection: the next request opens another
    }
    if (headEnd != std::string::npos) {
        replyEnded(status);  // a reply whose body ends where the connection does
    } else if (!partial && !resent_) {
        // Closed as the request went out: once more on a fresh connection.
        resent_ = true;
        sendCurrent();
    } else {
        // Part of a header arrived, or the one resend is used up.
        finish(false);
    }
}

bool WebSession::takeReply() {
    const auto headEnd = in_.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        return false;
    }
    const std::string_view head(in_.data(), headEnd + 2);
    int status = 0;
    std::sscanf(in_.c_str(), "HTTP/1.%*d %d", &status);
    const auto length = headerValue(head, "Content-Length");
    std::size_t bodyEnd = 0;
    if (!length.empty()) {
        // With the blank line found at 100 and a length of 50, the reply ends at 154; until that
        // many bytes are in, nothing is consumed and the next read parses from the head again.
        bodyEnd = headEnd + 4 + std::stoul(std::string(length));
        if (in_.size() < bodyEnd) {
            return false;
        }
    } else if (headerValue(head, "Transfer-Encoding") == "chunked") {
        std::size_t at = headEnd + 4;
        // Each chunk is a hexadecimal size line, its data and a line break. A line "1a" at 200
        // ends at 202 and announces 26 bytes, so the next size line is at 202 + 2 + 26 + 2 = 232.
        // Size 0 ends the body.
        while (true) {
            const auto line = in_.find("\r\n", at);
            if (line == std::string::npos) {
                return false;
            }
            const auto size = std::stoul(in_.substr(at, line - at), nullptr, 16);
            at = line + 2 + size + 2;
            if (in_.size() < at) {
                return false;
            }
            if (size == 0) {
                break;
            }
        }
        bodyEnd = at;
    } else {
        return false;  // the body ends where the miner closes
    }
    if (status == 401) {
        const auto offered = headerValue(head, "WWW-Authenticate");
        challenge_.realm = parameter(offered, "realm");
        challenge_.nonce = parameter(offered, "nonce");
        challenge_.opaque = parameter(offered, "opaque");
        challenge_.qop = !parameter(offered, "qop").empty();
        // This hash covers the realm, so it is made again with every challenge, and the request
        // count restarts with the new nonce.
        ha1_ = md5Hex(user_ + ":" + challenge_.realm + ":" + password_);
        nonceCount_ = 0;
    }
    // Read before the erase, since `head` points into in_. Closing before replyEnded() makes the
    // next request open a new connection.
    const bool closing = headerValue(head, "Connection") == "close";
    in_.erase(0, bodyEnd);
    if (closing) {
        closeConnection();
    }
    replyEnded(status);
    return true;
}

void WebSession::replyEnded(int status) {
    resent_ = false;
    // One 401 per page earns a second try with the new challenge; another counts as a failure. A
    // first fetch of three pages thus normally takes four requests: 401 and 200 for the first
    // page, then 200 for each of the others.
    if (status == 401 && !retried_) {
        retried_ = true;
        sendCurrent();
        return;
    }
    // A failed page spoils the result but does not stop the pages after it.
    allOk_ = allOk_ && status == 200;
    retried_ = false;
    if (++next_ < paths_->size()) {
        sendCurrent();
        return;
    }
    // A kept connection between collections holds no buffers.
    std::string().swap(in_);
    std::string().swap(out_);
    finish(allOk_);
}

// Drops the callback without calling it, so the caller must account for the abandoned fetch
// itself.
void WebSession::abort() {
    closeConnection();
    done_ = nullptr;
}

void WebSession::closeConnection() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    connected_ = false;
    in_.clear();
}

void WebSession::finish(bool ok) {
    // The callback is moved out and done_ cleared before the call, so it runs at most once per
    // fetch and may start another fetch from inside.
    if (auto done = std::move(done_)) {
        done_ = nullptr;
        done(ok);
    }
}

}  // namespace floorclient
