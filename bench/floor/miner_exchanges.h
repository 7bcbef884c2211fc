#pragma once

// The floor client's exchanges with a miner: one API command on a TCP connection of its own
// (the reply ends where the miner closes), and web pages behind HTTP Digest on one connection
// kept alive, each request authorised at once with the last challenge (a 401 costs a second
// request). Replies are read and dropped: the floor measures the exchanges, not their decoding.

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "event_loop.h"

namespace floorclient {

// Where an exchange reports its end: true when a whole reply came.
using Done = std::function<void(bool)>;

class ApiExchange final : public Watcher {
  public:
    explicit ApiExchange(EventLoop& loop) : loop_(loop) {}
    ~ApiExchange() override;

    void start(const sockaddr_in& miner, const std::string& command, Done done);
    void onEvents(std::uint32_t events) override;
    void abort();

  private:
    void finish(bool whole);

    EventLoop& loop_;
    int fd_ = -1;
    const std::string* command_ = nullptr;
    std::size_t sent_ = 0;
    std::size_t received_ = 0;
    Done done_;
};

struct DigestChallenge {
    std::string realm;
    std::string nonce;
    std::string opaque;
    bool qop = false;
};

class WebSession final : public Watcher {
  public:
    WebSession(EventLoop& loop, sockaddr_in miner, std::string user, std::string password);
    ~WebSession() override;

    // Fetches the pages one after another on the kept connection (opened again when the miner
    // closed it); `done` learns whether every one answered 200.
    void fetch(const std::vector<std::string>& paths, Done done);
    void onEvents(std::uint32_t events) override;
    void abort();

    // Requests sent, 401s included.
    std::uint64_t requests() const { return requests_; }

  private:
    bool connectIfClosed();
    void sendCurrent();
    void flush();
    void readReplies();
    // Parses what has arrived; true when a whole reply was consumed.
    bool takeReply();
    void replyEnded(int status);
    void closeConnection();
    void finish(bool ok);
    std::string authorization(const std::string& path);

    EventLoop& loop_;
    sockaddr_in miner_;
    std::string user_;
    std::string password_;
    std::string host_;
    int fd_ = -1;
    bool connected_ = false;
    const std::vector<std::string>* paths_ = nullptr;
    std::size_t next_ = 0;
    bool retried_ = false;  // the current page was answered 401 once
    bool resent_ = false;   // the current request went again after its connection closed
    bool allOk_ = true;
    std::string out_;
    std::size_t outSent_ = 0;
    std::string in_;
    DigestChallenge challenge_;
    std::string ha1_;
    std::uint32_t nonceCount_ = 0;
    std::uint64_t requests_ = 0;
    Done done_;
};

}  // namespace floorclient
