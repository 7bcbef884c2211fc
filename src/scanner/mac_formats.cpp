#include "scanner/mac_formats.h"

#include <vector>

#include "common/text.h"
#include "logger/logger.h"

namespace scanner {
namespace {

std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

std::string joined(const std::vector<std::string>& parts, char separator) {
    std::string text;
    for (const auto& part : parts) {
        if (&part != &parts.front()) {
            text += separator;
        }
        text += part;
    }
    return text;
}

MACFormats failedFormats(const common::Error& error) {
    logger::info().print("error in generateMACFormats ", error);
    return {};
}

}  // namespace

common::Result<std::string> NormalizeMAC(std::string_view mac) {
    const auto lower = common::asciiLower(mac);
    const auto groups = splitAt(lower, ':');
    if (groups.size() != 6) {
        return common::fail("invalid MAC address format");
    }
    std::vector<std::string> padded;
    for (const auto group : groups) {
        auto& part = padded.emplace_back(group.size() == 1 ? "0" : "");
        part += group;
    }
    return joined(padded, ':');
}

MACFormats generateMACFormats(std::string_view mac) {
    const auto normalized = NormalizeMAC(mac);
    if (!normalized) {
        return failedFormats(normalized.error());
    }
    std::string digits;
    for (const char c : *normalized) {
        if (c != ':' && c != '-' && c != '.') {
            digits += c;
        }
    }
    if (digits.size() < 12) {
        return failedFormats(common::Error{"invalid MAC address format"});
    }
    std::vector<std::string> pairs;
    for (std::size_t at = 0; at < 12; at += 2) {
        pairs.push_back(digits.substr(at, 2));
    }
    MACFormats formats;
    formats.fullLower = joined(pairs, ':');
    formats.shortLower = shortenMAC(formats.fullLower);
    formats.fullUpper = common::asciiUpper(formats.fullLower);
    formats.shortUpper = common::asciiUpper(formats.shortLower);
    return formats;
}

std::string shortenMAC(std::string_view mac) {
    std::vector<std::string> groups;
    for (auto group : splitAt(mac, ':')) {
        const auto firstKept = group.find_first_not_of('0');
        group.remove_prefix(firstKept == std::string_view::npos ? group.size() : firstKept);
        groups.emplace_back(group.empty() ? "0" : group);
    }
    return joined(groups, ':');
}

}  // namespace scanner
