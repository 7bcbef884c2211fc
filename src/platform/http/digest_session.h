#pragma once

// The Digest state of one web server, kept between requests: the last challenge it sent and the
// nonce count used with it. With it, every request after the first goes out authorised at once
// instead of as an unauthenticated request, a 401 and the authorised request.
//
// Safe to use from several threads; each call holds a short lock.

#include <mutex>
#include <optional>

#include "platform/http/digest.h"

namespace http {

class DigestSession {
  public:
    struct Use {
        DigestChallenge challenge;
        unsigned nonceCount = 1;
    };

    // The kept challenge with the next nonce count, if a challenge is kept.
    std::optional<Use> next() {
        std::lock_guard lock(mutex_);
        if (!challenge_) {
            return std::nullopt;
        }
        return Use{*challenge_, ++nonceCount_};
    }

    // Keeps a fresh challenge; the caller answers it with nonce count 1.
    Use remember(DigestChallenge challenge) {
        std::lock_guard lock(mutex_);
        challenge_ = std::move(challenge);
        nonceCount_ = 1;
        return Use{*challenge_, nonceCount_};
    }

  private:
    std::mutex mutex_;
    std::optional<DigestChallenge> challenge_;
    unsigned nonceCount_ = 0;
};

}  // namespace http
