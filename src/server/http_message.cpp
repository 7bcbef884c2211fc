#include "server/http_message.h"

#include <algorithm>
#include <cctype>

namespace server {
namespace {

bool sameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const auto lowered = std::tolower(static_cast<unsigned char>(c));
    return lowered >= 'a' && lowered <= 'f' ? lowered - 'a' + 10 : -1;
}

const std::string* firstValue(const HeaderFields& fields, std::string_view name) {
    for (const auto& [field, value] : fields) {
        if (sameName(field, name)) {
            return &value;
        }
    }
    return nullptr;
}

}  // namespace

std::string Request::header(std::string_view name) const {
    const auto* value = firstValue(headers, name);
    return value != nullptr ? *value : std::string();
}

std::size_t Request::count(std::string_view name) const {
    return static_cast<std::size_t>(std::ranges::count_if(
        headers, [&](const auto& field) { return sameName(field.first, name); }));
}

void Response::setHeader(std::string_view name, std::string value) {
    std::erase_if(headers, [&](const auto& field) { return sameName(field.first, name); });
    headers.emplace_back(std::string(name), std::move(value));
}

std::string Response::header(std::string_view name) const {
    const auto* value = firstValue(headers, name);
    return value != nullptr ? *value : std::string();
}

bool Response::hasHeader(std::string_view name) const {
    return firstValue(headers, name) != nullptr;
}

void Response::setContent(std::string content, std::string_view contentType) {
    body = std::move(content);
    if (!contentType.empty()) {
        setHeader("Content-Type", std::string(contentType));
    }
}

std::optional<std::string> pathOfTarget(std::string_view target) {
    const auto end = target.find_first_of("?#");
    const auto raw = target.substr(0, end);
    if (!raw.starts_with('/')) {
        return std::nullopt;
    }
    std::string path;
    path.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            path += raw[i];
            continue;
        }
        if (i + 2 >= raw.size() || hexValue(raw[i + 1]) < 0 || hexValue(raw[i + 2]) < 0) {
            return std::nullopt;
        }
        path += static_cast<char>(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]));
        i += 2;
    }
    return path;
}

std::string queryOfTarget(std::string_view target) {
    const auto question = target.find('?');
    if (question == std::string_view::npos) {
        return {};
    }
    auto query = target.substr(question + 1);
    return std::string(query.substr(0, query.find('#')));
}

std::optional<std::string> Request::parameter(std::string_view name) const {
    std::string_view rest = query;
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const auto pair = rest.substr(0, amp);
        rest.remove_prefix(amp == std::string_view::npos ? rest.size() : amp + 1);
        const auto eq = pair.find('=');
        if (pair.substr(0, eq) != name) {
            continue;
        }
        const auto raw = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        std::string value;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '+') {
                value += ' ';
            } else if (raw[i] != '%') {
                value += raw[i];
            } else if (i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 &&
                       hexValue(raw[i + 2]) >= 0) {
                value += static_cast<char>(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]));
                i += 2;
            } else {
                return std::nullopt;
            }
        }
        return value;
    }
    return std::nullopt;
}

}  // namespace server
