/*
 * Sends one command over a new non-blocking TCP connection and reads the reply to its end,
 * counting the bytes without keeping them. start() connects and registers with the event loop,
 * onEvents() moves the exchange along, and finish() closes the socket and reports the outcome
 * once.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "miner_exchanges.h"

namespace floorclient {

ApiExchange::~ApiExchange() {
    abort();
}

// Keeps a pointer to `command`, which must outlive the exchange. `done` may already run inside
// this call if connecting fails at once.
void ApiExchange::start(const sockaddr_in& miner, const std::string& command, Done done) {
    done_ = std::move(done);
    command_ = &command;
    sent_ = 0;
    received_ = 0;
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        finish(false);
        return;
    }
    const int result = connect(fd_, reinterpret_cast<const sockaddr*>(&miner), sizeof miner);
    if ((result != 0 && errno != EINPROGRESS) || !loop_.watch(fd_, *this)) {
        finish(false);
    }
}

void ApiExchange::onEvents(std::uint32_t events) {
    if (fd_ < 0) {
        return;  // an event of the connection this exchange already closed
    }
    if ((events & EPOLLERR) != 0) {
        finish(false);
        return;
    }
    if ((events & EPOLLOUT) != 0 && sent_ < command_->size()) {
        const auto wrote =
            send(fd_, command_->data() + sent_, command_->size() - sent_, MSG_NOSIGNAL);
        if (wrote < 0 && errno != EAGAIN) {
            finish(false);
            return;
        }
        // A short send leaves the rest for the next writable event.
        sent_ += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
    }
    if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP)) == 0) {
        return;
    }
    // Shared by all exchanges, which works because its contents are never looked at.
    static std::array<char, 16384> buffer;
    while (true) {
        const auto got = recv(fd_, buffer.data(), buffer.size(), 0);
        if (got > 0) {
            received_ += static_cast<std::size_t>(got);
            continue;
        }
        if (got == 0) {
            finish(received_ > 0);  // the miner closes after its reply
        } else if (errno != EAGAIN) {
            finish(false);
        }
        return;
    }
}

void ApiExchange::abort() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

void ApiExchange::finish(bool whole) {
    abort();
    // Taken out before the call, so it cannot run twice and may itself start this exchange again.
    if (auto done = std::move(done_)) {
        done_ = nullptr;
        done(whole);
    }
}

}  // namespace floorclient
