#include "server/sessions.h"

#include <openssl/rand.h>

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
    std::lock_guard lock(mutex_);
    if (order_.size() >= capacity_) {
        keys_.erase(order_.front());
        order_.pop_front();
    }
    keys_.emplace(id, std::move(key));
    order_.push_back(id);
    return id;
}

std::optional<std::string> Sessions::keyOf(std::string_view id) const {
    std::lock_guard lock(mutex_);
    const auto found = keys_.find(std::string(id));
    if (found == keys_.end()) {
        return std::nullopt;
    }
    return found->second;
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
