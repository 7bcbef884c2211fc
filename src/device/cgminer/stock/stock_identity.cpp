// Stock Antminer identity: the firmware check, the firmware version and the model.

#include <string_view>

#include "device/cgminer/reply_values.h"
#include "device/cgminer/stock/stock_decoders.h"

namespace cgminer::stock {
namespace {

// `text` without what the pattern \(.+\) matches on each line: from the line's first "(" to its
// last ")", when something stands between them. One pass over the text, whatever its length (a
// backtracking regex overflows the stack on a long line).
std::string withoutParenthesisedParts(const std::string& text) {
    std::string kept;
    kept.reserve(text.size());
    std::size_t from = 0;
    while (true) {
        const auto end = text.find_first_of("\r\n", from);
        const std::string_view line(text.data() + from,
                                    (end == std::string::npos ? text.size() : end) - from);
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open != std::string_view::npos && close != std::string_view::npos &&
            close >= open + 2) {
            kept.append(line.substr(0, open));
            kept.append(line.substr(close + 1));
        } else {
            kept.append(line);
        }
        if (end == std::string::npos) {
            return kept;
        }
        kept += text[end];
        from = end + 1;
    }
}

}  // namespace

common::Result<bool> isStockVersion(const ReplyValue& versionReply) {
    const ReplyValue* version = firstObjectOf(versionReply, "VERSION");
    if (version == nullptr) {
        return common::fail("factoryIsTypeFirmware error on find VERSION ");
    }
    if (textMember(*version, "CGMiner")) {
        return true;
    }
    if (textMember(*version, "BMMiner")) {
        if (textMember(*version, "LUXminer")) {
            return common::fail("factoryIsTypeFirmware error VERSION have LUXminer");
        }
        return true;
    }
    return common::fail("factoryIsTypeFirmware error on find VERSION or BMMiner");
}

common::Result<std::string> firmwareVersionFrom(const ReplyValue& versionReply) {
    const ReplyValue* version = firstObjectOf(versionReply, "VERSION");
    if (version == nullptr) {
        return common::fail("VERSION not found or empty");
    }
    if (auto bmminer = textMember(*version, "BMMiner")) {
        return *bmminer;
    }
    if (auto cgminer = textMember(*version, "CGMiner")) {
        return *cgminer;
    }
    return common::fail("BMMiner or CGMiner not found or empty");
}

common::Result<std::string> deviceTypeFrom(const ReplyValue& statsReply) {
    const ReplyValue* identification = firstObjectOf(statsReply, "STATS");
    const auto type = identification ? textMember(*identification, "Type") : std::nullopt;
    if (!type) {
        return common::fail("STATS not found or empty");
    }
    const auto model = withoutParenthesisedParts(*type);
    const auto first = model.find_first_not_of(" \t\r\n\v\f");
    const auto last = model.find_last_not_of(" \t\r\n\v\f");
    return first == std::string::npos ? std::string() : model.substr(first, last - first + 1);
}

}  // namespace cgminer::stock
