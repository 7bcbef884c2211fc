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
// Parsed replies are kept as `SharedReply` (miner API) and `SharedJson` (the rest, and the
// miner-API replies of the readers that take nlohmann trees): every reading gets the one parsed
// value, never a copy of it.
//
// Safe to use from several threads of one event loop at once.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/async_mutex.h"
#include "device/cgminer/api_reply.h"
#include "device/interfaces/miner.h"

namespace cgminer {

// A parsed reply shared by the readings of one scope; read-only once made.
using SharedJson = std::shared_ptr<const nlohmann::json>;
using SharedText = std::shared_ptr<const std::string>;

class ReadMemo {
  public:
    template <class T>
    struct Entry {
        common::AsyncMutex fetching;
        std::optional<common::Result<T>>
            answer;  // set once, by the first fetch, under the memo's lock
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

    // The entry's answer once it is known.
    template <class T>
    std::optional<common::Result<T>> answerOf(const Entry<T>& entry) const {
        std::lock_guard lock(mutex_);
        return entry.answer;
    }
    template <class T>
    void settle(Entry<T>& entry, common::Result<T> answer) {
        std::lock_guard lock(mutex_);
        entry.answer.emplace(std::move(answer));
    }
    // Whether `key` is answered already.
    template <class T>
    bool answered(const std::string& key) const {
        std::lock_guard lock(mutex_);
        const auto& entries = const_cast<ReadMemo*>(this)->table<T>();
        const auto found = entries.find(key);
        return found != entries.end() && found->second->answer.has_value();
    }
    // Answers `key` unless it is answered already (a part of a joined reply).
    template <class T>
    void offer(const std::string& key, common::Result<T> answer) {
        std::lock_guard lock(mutex_);
        auto& slot = table<T>()[key];
        if (!slot) {
            slot = std::make_shared<Entry<T>>();
        }
        if (!slot->answer) {
            slot->answer.emplace(std::move(answer));
        }
    }

    // The answer of `key` as `make` gives it, made once per scope (no I/O: `make` runs under
    // the memo's lock).
    template <class T, class Make>
    common::Result<T> once(const std::string& key, Make make) {
        std::lock_guard lock(mutex_);
        auto& slot = table<T>()[key];
        if (!slot) {
            slot = std::make_shared<Entry<T>>();
        }
        if (!slot->answer) {
            slot->answer.emplace(make());
        }
        return *slot->answer;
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
    std::map<std::string, std::shared_ptr<Entry<SharedReply>>> replies_;
    std::map<std::string, std::shared_ptr<Entry<SharedJson>>> json_;
    std::map<std::string, std::shared_ptr<Entry<std::string>>> text_;
    std::size_t fetches_ = 0;
};

template <>
inline std::map<std::string, std::shared_ptr<ReadMemo::Entry<SharedReply>>>&
ReadMemo::table<SharedReply>() {
    return replies_;
}
template <>
inline std::map<std::string, std::shared_ptr<ReadMemo::Entry<SharedJson>>>&
ReadMemo::table<SharedJson>() {
    return json_;
}
template <>
inline std::map<std::string, std::shared_ptr<ReadMemo::Entry<std::string>>>&
ReadMemo::table<std::string>() {
    return text_;
}

// The answer of `key`: the memo's when the source was read in this scope, otherwise `fetch`'s,
// which is then kept. `Fetch` is a callable returning interfaces::Task<T>. A source already read
// costs no wait: only readings that meet a fetch under way queue behind it.
template <class T, class Fetch>
interfaces::Task<T> rememberedRead(std::shared_ptr<ReadMemo> memo, std::string key, Fetch fetch) {
    auto entry = memo->entry<T>(key);
    if (auto known = memo->answerOf(*entry)) {
        co_return std::move(*known);
    }
    auto held = co_await entry->fetching.scoped_lock();
    if (auto known = memo->answerOf(*entry)) {
        co_return std::move(*known);
    }
    memo->countFetch();
    auto fetched = co_await fetch();
    memo->settle(*entry, fetched);
    co_return fetched;
}

// The answer `reader` gives for `path`, through the memo under the key "<kind> <path>".
template <class T, class Reader>
interfaces::Task<T> rememberedPath(std::shared_ptr<ReadMemo> memo, const Reader& reader,
                                   const char* kind, std::string path) {
    auto key = kind + (" " + path);
    auto fetch = [&] { return reader(std::move(path)); };
    auto read = rememberedRead<T>(std::move(memo), std::move(key), fetch);
    co_return co_await std::move(read);
}

// ... for a reader of JSON answers: kept once in the memo, and copied for the reader.
template <class Reader>
interfaces::Task<nlohmann::json> rememberedJson(std::shared_ptr<ReadMemo> memo,
                                                const Reader& reader, const char* kind,
                                                std::string path) {
    auto fetch = [&]() -> interfaces::Task<SharedJson> {
        auto reading = reader(std::move(path));
        auto answer = co_await std::move(reading);
        if (!answer) {
            co_return std::unexpected(std::move(answer.error()));
        }
        co_return std::make_shared<const nlohmann::json>(std::move(*answer));
    };
    auto key = kind + (" " + path);
    auto read = rememberedRead<SharedJson>(std::move(memo), std::move(key), fetch);
    auto shared = co_await std::move(read);
    if (!shared) {
        co_return std::unexpected(std::move(shared.error()));
    }
    co_return nlohmann::json(**shared);
}

}  // namespace cgminer
