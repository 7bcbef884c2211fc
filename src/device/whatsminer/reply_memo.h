#pragma once

// The replies of one state collection, each request sent once: the first reading of a request
// fetches it, every later one (and one that starts while the fetch is under way) gets the same
// decoded reply, a failure included. The memo ends with its collection scope.
//
// Safe to use from several threads of one event loop at once.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/async_mutex.h"
#include "device/interfaces/miner.h"

namespace whatsminer {

using SharedReply = std::shared_ptr<const nlohmann::json>;

class ReplyMemo {
  public:
    // `fetch` is a callable answering interfaces::Task<SharedReply>.
    template <class Fetch>
    interfaces::Task<SharedReply> read(std::string key, Fetch fetch) {
        auto entry = entryOf(key);
        if (auto known = answerOf(*entry)) {
            co_return std::move(*known);
        }
        auto held = co_await entry->fetching.scoped_lock();
        if (auto known = answerOf(*entry)) {
            co_return std::move(*known);
        }
        {
            std::lock_guard lock(mutex_);
            ++fetches_;
        }
        auto fetching = fetch();
        auto fetched = co_await std::move(fetching);
        {
            std::lock_guard lock(mutex_);
            entry->answer.emplace(fetched);
        }
        co_return fetched;
    }

    // How many requests went to the miner (tests and diagnostics).
    std::size_t fetches() const {
        std::lock_guard lock(mutex_);
        return fetches_;
    }

  private:
    struct Entry {
        common::AsyncMutex fetching;
        std::optional<common::Result<SharedReply>> answer;
    };

    std::shared_ptr<Entry> entryOf(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto& slot = entries_[key];
        if (!slot) {
            slot = std::make_shared<Entry>();
        }
        return slot;
    }

    std::optional<common::Result<SharedReply>> answerOf(const Entry& entry) const {
        std::lock_guard lock(mutex_);
        return entry.answer;
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Entry>> entries_;
    std::size_t fetches_ = 0;
};

}  // namespace whatsminer
