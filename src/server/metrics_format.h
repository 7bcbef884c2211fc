#pragma once

// Writing the Prometheus text exposition (format 0.0.4): numbers, escaped label values and
// family headers.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/seams.h"

namespace server {

inline void appendNumber(std::string& out, double value) {
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, error == std::errc() ? end : buffer);
}

inline void appendNumber(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, error == std::errc() ? end : buffer);
}

// A label value: backslash, double quote and line feed escaped.
inline void appendLabelValue(std::string& out, std::string_view value) {
    for (const char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
}

inline void appendFamily(std::string& out, std::string_view name, std::string_view type,
                         std::string_view help) {
    out.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

// `name{device_id="1",address="10.0.0.5",model="s19"`: a miner's series up to its own labels;
// the caller adds those and the value.
inline void appendMinerLabels(std::string& out, std::string_view name, const DeviceLive& device) {
    out.append(name).append("{device_id=\"");
    appendNumber(out, device.id);
    out.append("\",address=\"");
    appendLabelValue(out, device.ip);
    out.append("\",model=\"");
    appendLabelValue(out, device.model);
    out += '"';
}

}  // namespace server
