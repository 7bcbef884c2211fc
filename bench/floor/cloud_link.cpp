/*
 * Keeps one WebSocket connection over TLS to a cloud server and publishes messages of a chosen
 * size on it. Every event leads to step(), which finishes the TLS handshake, sends the upgrade
 * request, flushes `out_` and reads into `in_`; the state then decides whether those bytes are an
 * HTTP reply or frames. After the upgrade the link sends a connect message with its token, and the
 * answer makes it ready for publish(). Frames are only queued in `out_`, so whoever queues one
 * must see that writePending() follows. Any error ends in fail(), which releases the connection.
 */
#include "cloud_link.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace floorclient {
namespace {

constexpr unsigned kText = 1;
constexpr unsigned kClose = 8;
constexpr unsigned kPing = 9;
constexpr unsigned kPong = 10;

}  // namespace

CloudLink::CloudLink(EventLoop& loop, const CloudTarget& target, std::string token,
                     std::string channel)
    : loop_(loop), target_(target), token_(std::move(token)), channel_(std::move(channel)) {}

CloudLink::~CloudLink() {
    fail();
}

void CloudLink::open() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        fail();
        return;
    }
    const int result =
        connect(fd_, reinterpret_cast<const sockaddr*>(&target_.address), sizeof target_.address);
    ssl_ = SSL_new(target_.tls);
    // The certificate must carry the target's numeric address; set1_ip_asc refuses a host name,
    // and the link then fails here.
    if ((result != 0 && errno != EINPROGRESS) || ssl_ == nullptr || SSL_set_fd(ssl_, fd_) != 1 ||
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), target_.host.c_str()) != 1 ||
        !loop_.watch(fd_, *this)) {
        fail();
        return;
    }
    // Partial writes let a large message go out in pieces. The moving buffer mode is needed
    // because `out_` can be reallocated or shifted between two tries of the same write. Released
    // buffers keep an idle link small.
    SSL_set_mode(ssl_, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                           SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_set_verify(ssl_, SSL_VERIFY_PEER, nullptr);
    SSL_set_connect_state(ssl_);
    state_ = State::Handshake;
}

// The kind of event is ignored: TLS may need to read in order to write and the reverse, so every
// event simply tries to go on. A failed link has no `ssl_` left, hence the check.
void CloudLink::onEvents(std::uint32_t) {
    if (fd_ >= 0) {
        step();
    }
}

void CloudLink::step() {
    if (state_ == State::Handshake) {
        // SSL_get_error also looks at the thread's error queue, where a stale entry from another
        // link would make a plain "try again" look fatal.
        ERR_clear_error();
        const int result = SSL_do_handshake(ssl_);
        if (result != 1) {
            const int error = SSL_get_error(ssl_, result);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                fail();
            }
            return;
        }
        state_ = State::Upgrade;
        out_ = "GET " + target_.path + " HTTP/1.1\r\nHost: " + target_.host +
               "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    }
    // False means that fail() has already freed `ssl_`, so reading must not follow.
    if (!writePending()) {
        return;
    }
    readAvailable();
}

// Sends as much of `out_` as the socket takes and keeps the rest for a later event. True therefore
// means the link is alive, not that everything has left.
bool CloudLink::writePending() {
    std::size_t sent = 0;
    while (sent < out_.size()) {
        std::size_t wrote = 0;
        ERR_clear_error();
        if (SSL_write_ex(ssl_, out_.data() + sent, out_.size() - sent, &wrote) != 1) {
            const int error = SSL_get_error(ssl_, 0);
            if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ) {
                fail();
                return false;
            }
            break;
        }
        sent += wrote;
    }
    out_.erase(0, sent);
    if (out_.empty()) {
        std::string().swap(out_);  // an idle link holds no buffer
    }
    return true;
}

void CloudLink::readAvailable() {
    // One buffer serves all links; each piece is copied into `in_` before the next read, so links
    // must not be stepped from several threads at once.
    static std::array<char, 16384> buffer;
    // Reads until TLS asks for more, because decrypted bytes can wait inside the SSL object, where
    // the socket would raise no event for them.
    while (fd_ >= 0) {
        std::size_t got = 0;
        ERR_clear_error();
        if (SSL_read_ex(ssl_, buffer.data(), buffer.size(), &got) != 1) {
            const int error = SSL_get_error(ssl_, 0);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                fail();
            }
            break;
        }
        in_.append(buffer.data(), got);
    }
    if (state_ == State::Upgrade) {
        handleUpgradeReply();
    }
    // Not an else: the upgrade reply may have just moved the state on, and the same read can
    // already hold the first frames.
    if (state_ == State::Connecting || state_ == State::Ready) {
        handleFrames();
    }
    // Sends what the handlers queued, such as the connect message or a pong; step() did its own
    // flush before reading.
    if (fd_ >= 0 && !out_.empty()) {
        writePending();
    }
}

void CloudLink::handleUpgradeReply() {
    const auto end = in_.find("\r\n\r\n");
    if (end == std::string::npos) {
        return;
    }
    if (in_.compare(0, 12, "HTTP/1.1 101") != 0) {
        fail();
        return;
    }
    // Removes the HTTP header alone, as any bytes after it belong to the first frames.
    in_.erase(0, end + 4);
    state_ = State::Connecting;
    queueFrame(kText, R"({"id":)" + std::to_string(nextId_++) + R"(,"connect":{"token":")" +
                          token_ + R"(","name":"floor"}})");
}

// Handles every complete frame in `in_` and leaves an incomplete one for the next read. In the
// Ready state, text other than the server's ping is dropped unread.
void CloudLink::handleFrames() {
    while (in_.size() >= 2) {
        const unsigned opcode = static_cast<unsigned char>(in_[0]) & 0x0f;
        std::size_t length = static_cast<unsigned char>(in_[1]) & 0x7f;
        std::size_t header = 2;
        if (length >= 126) {
            // Length 126 announces a 2-byte length and 127 an 8-byte one, high byte first: 0x01
            // 0x2c gives 1 * 256 + 44 = 300.
            const std::size_t bytes = length == 126 ? 2 : 8;
            if (in_.size() < 2 + bytes) {
                return;
            }
            length = 0;
            for (std::size_t i = 0; i < bytes; ++i) {
                length = (length << 8) | static_cast<unsigned char>(in_[2 + i]);
            }
            header += bytes;
        }
        if (in_.size() < header + length) {
            return;
        }
        const std::string_view payload(in_.data() + header, length);
        if (opcode == kClose) {
            fail();
            return;
        }
        if (opcode == kPing) {
            queueFrame(kPong, std::string(payload));
        } else if (opcode == kText && state_ == State::Connecting) {
            // The first text frame decides: an answer that contains "connect" makes the link
            // Ready, any other Failed.
            state_ = payload.find("\"connect\"") != std::string_view::npos ? State::Ready
                                                                           : State::Failed;
        } else if (opcode == kText && payload == "{}") {
            queueFrame(kText, "{}");  // the server's ping
        }
        // Only now, since `payload` points into `in_`.
        in_.erase(0, header + length);
    }
    if (in_.empty()) {
        std::string().swap(in_);
    }
}

// Returns false when the link is not ready or fails while writing.
bool CloudLink::publish(std::size_t bytes) {
    if (state_ != State::Ready) {
        return false;
    }
    // The data member alone is `bytes` long, as the agent's payload is.
    constexpr std::string_view kDataOpen = R"({"floor":")";
    constexpr std::string_view kDataClose = R"("})";
    payload_.clear();
    payload_ += R"({"id":)";
    payload_ += std::to_string(nextId_++);
    payload_ += R"(,"publish":{"channel":")";
    payload_ += channel_;
    payload_ += R"(","data":)";
    payload_ += kDataOpen;
    const std::size_t frame = kDataOpen.size() + kDataClose.size();
    // The wrapping takes 10 + 2 = 12 bytes, so 500 asked for gives 488 fillers. A request of 12 or
    // less still gets one filler, making 13 bytes.
    payload_.append(bytes > frame ? bytes - frame : 1, 'x');
    payload_ += kDataClose;
    payload_ += "}}";
    queueFrame(kText, payload_);
    std::string().swap(payload_);
    return writePending();
}

// Appends one masked frame to `out_` without sending it. In the first byte 0x80 marks a final
// frame, in the second a masked payload, which the protocol demands of clients. A payload of 300
// bytes is announced as 126, 0x01, 0x2c.
void CloudLink::queueFrame(unsigned opcode, const std::string& payload) {
    out_.push_back(static_cast<char>(0x80 | opcode));
    const auto size = payload.size();
    if (size < 126) {
        out_.push_back(static_cast<char>(0x80 | size));
    } else if (size < 65536) {
        out_.push_back(static_cast<char>(0x80 | 126));
        out_.push_back(static_cast<char>(size >> 8));
        out_.push_back(static_cast<char>(size & 0xff));
    } else {
        out_.push_back(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            out_.push_back(static_cast<char>((size >> shift) & 0xff));
        }
    }
    mask_ = mask_ * 1664525u + 1013904223u;
    const std::array<char, 4> key{static_cast<char>(mask_ >> 24), static_cast<char>(mask_ >> 16),
                                  static_cast<char>(mask_ >> 8), static_cast<char>(mask_)};
    out_.append(key.data(), key.size());
    // Earlier frames may still be waiting in `out_`, so masking starts at this payload's own
    // offset.
    const auto start = out_.size();
    out_.append(payload);
    for (std::size_t i = 0; i < size; ++i) {
        out_[start + i] = static_cast<char>(out_[start + i] ^ key[i & 3]);
    }
}

// Can be called repeatedly, also from the destructor, as each handle is reset once released.
// SSL_free leaves a descriptor given through SSL_set_fd open, so it is closed separately.
void CloudLink::fail() {
    if (ssl_ != nullptr) {
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (state_ != State::Closed || out_.size() + in_.size() > 0) {
        state_ = State::Failed;
    }
    out_.clear();
    in_.clear();
}

}  // namespace floorclient
