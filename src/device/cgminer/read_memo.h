#pragma once

// The replies of one state collection (or one detection), each source fetched once.
//
// A source is named by a key: the miner-API command with its parameters, or the method and
// path of a web request. The first reading of a source fetches it; every later reading of the
// same source within the scope gets the same answer (a failure included: a miner that did not
// answer one reading would not answer the next one within the same collection either), and a
// reading that starts while the first fetch is under way waits for it. The memo lives as long
// as its scope's reader; nothing of it is kept for the next collection.
//
// Safe to use from several threads of one event loop at once.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/async_mutex.h"
#include "device/interfaces/miner.h"

namespace cgminer {

class ReadMemo {
  public:
    template <class T>
    struct Entry {
        common::AsyncMutex fetching;
        std::optional<common::Result<T>> answer;  // set once, by the first fetch
    };

    // The entry of `key` in the table for answers of type T, created empty on first use.
    template <class T>
    std::shared_ptr<Entry<T>> entry(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto& slot = table<T>()[key];
        if (!slot) {
            slot = std::make_shared<Entry<T>>();
        }
        return slot;
    }

    // How many fetches the memo let through (tests and diagnostics).
    std::size_t fetches() const {
        std::lock_guard lock(mutex_);
        return fetches_;
    }
    void countFetch() {
        std::lock_guard lock(mutex_);
        ++fetches_;
    }

  private:
    template <class T>
    std::map<std::string, std::shared_ptr<Entry<T>>>& table();

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Entry<nlohmann::json>>> json_;
    std::map<std::string, std::shared_ptr<Entry<std::string>>> text_;
    std::size_t fetches_ = 0;
};

template <>
inline std::map<std::string, std::shared_ptr<ReadMemo::Entry<nlohmann::json>>>&
ReadMemo::table<nlohmann::json>() {
    return json_;
}
template <>
inline std::map<std::string, std::shared_ptr<ReadMemo::Entry<std::string>>>&
ReadMemo::table<std::string>() {
    return text_;
}

// The answer of `key`: the memo's when the source was read in this scope, otherwise `fetch`'s,
// which is then kept. `Fetch` is a callable returning interfaces::Task<T>.
template <class T, class Fetch>
interfaces::Task<T> rememberedRead(std::shared_ptr<ReadMemo> memo, std::string key, Fetch fetch) {
    auto entry = memo->entry<T>(key);
    auto held = co_await entry->fetching.scoped_lock();
    if (!entry->answer) {
        memo->countFetch();
        auto fetched = co_await fetch();
        entry->answer.emplace(std::move(fetched));
    }
    co_return *entry->answer;
}

}  // namespace cgminer
