#include "server/sessions.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace server {
namespace {

std::string randomIdentifier() {
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("no random bytes for a session");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    id.reserve(bytes.size() * 2);
    for (const auto byte : bytes) {
        id += kHex[byte >> 4];
        id += kHex[byte & 0xF];
    }
    return id;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::string Sessions::open(std::string key) {
    auto id = randomIdentifier();
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    dropIdle(now);
    const auto held = static_cast<std::size_t>(std::ranges::count_if(
        sessions_, [&](const auto& entry) { return entry.second.key == key; }));
    const auto victim = held >= limits_.perKey                 ? leastRecent(&key)
                        : sessions_.size() >= limits_.capacity ? leastRecent(nullptr)
                                                               : sessions_.end();
    if (victim != sessions_.end()) {
        sessions_.erase(victim);
    }
    sessions_.emplace(id, Session{std::move(key), now});
    return id;
}

std::optional<std::string> Sessions::keyOf(std::string_view id) {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(std::string(id));
    if (found == sessions_.end()) {
        return std::nullopt;
    }
    if (now - found->second.lastUsed >= limits_.idleLimit) {
        sessions_.erase(found);
        return std::nullopt;
    }
    found->second.lastUsed = now;
    return found->second.key;
}

void Sessions::endSessionsOf(std::string_view key) {
    std::lock_guard lock(mutex_);
    std::erase_if(sessions_, [&](const auto& entry) { return entry.second.key == key; });
}

void Sessions::dropIdle(std::chrono::steady_clock::time_point now) {
    std::erase_if(sessions_, [&](const auto& entry) {
        return now - entry.second.lastUsed >= limits_.idleLimit;
    });
}

std::unordered_map<std::string, Sessions::Session>::iterator Sessions::leastRecent(
    const std::string* key) {
    auto chosen = sessions_.end();
    for (auto at = sessions_.begin(); at != sessions_.end(); ++at) {
        if ((key == nullptr || at->second.key == *key) &&
            (chosen == sessions_.end() || at->second.lastUsed < chosen->second.lastUsed)) {
            chosen = at;
        }
    }
    return chosen;
}

std::optional<std::string> cookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const auto end = header.find(';');
        const auto pair = trim(header.substr(0, end));
        const auto equals = pair.find('=');
        if (equals != std::string_view::npos && trim(pair.substr(0, equals)) == name) {
            auto value = trim(pair.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            return std::string(value);
        }
        if (end == std::string_view::npos) {
            break;
        }
        header.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::string sessionCookie(std::string_view id) {
    return std::string(kSessionCookie) + "=" + std::string(id) +
           "; Path=/; HttpOnly; SameSite=Strict";
}

}  // namespace server
