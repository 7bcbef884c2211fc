#pragma once

// The floor client's link to the cloud: TLS (OpenSSL on the socket itself, record buffers
// released between records), the WebSocket upgrade, the real-time protocol's connect command
// with the device's token, then one publish frame per period. Server pings ("{}") are answered;
// replies are read and dropped.

#include <netinet/in.h>
#include <openssl/ssl.h>

#include <cstdint>
#include <string>

#include "event_loop.h"

namespace floorclient {

struct CloudTarget {
    sockaddr_in address{};
    std::string host;  // Host header and the certificate's name
    std::string path;  // the WebSocket path
    SSL_CTX* tls = nullptr;
};

class CloudLink final : public Watcher {
  public:
    CloudLink(EventLoop& loop, const CloudTarget& target, std::string token, std::string channel);
    ~CloudLink() override;

    void open();
    bool ready() const { return state_ == State::Ready; }
    bool failed() const { return state_ == State::Failed; }
    // One publish command whose data is a JSON object of about `bytes` bytes.
    bool publish(std::size_t bytes);
    void onEvents(std::uint32_t events) override;

  private:
    enum class State { Closed, Handshake, Upgrade, Connecting, Ready, Failed };

    void step();
    bool writePending();
    void readAvailable();
    void handleUpgradeReply();
    void handleFrames();
    void queueFrame(unsigned opcode, const std::string& payload);
    void fail();

    EventLoop& loop_;
    const CloudTarget& target_;
    std::string token_;
    std::string channel_;
    State state_ = State::Closed;
    int fd_ = -1;
    SSL* ssl_ = nullptr;
    std::string out_;
    std::string in_;
    std::uint64_t nextId_ = 1;
    std::uint32_t mask_ = 0x9e3779b9;
    std::string payload_;  // the publish command, kept for the next period
};

}  // namespace floorclient
