// LuxOS answer status, logins, pool ids and the "version" reply.

#include <algorithm>
#include <cmath>

#include "device/cgminer/luxos/luxos_decoders.h"
#include "device/cgminer/reply_values.h"

namespace cgminer::luxos {

common::Status luxorAnswerStatus(const Json& reply) {
    const Json* status = firstObjectOf(reply, "STATUS");
    if (status == nullptr) {
        return common::ok();
    }
    const auto severity = textMember(*status, "STATUS");
    if (severity != "E" && severity != "F") {
        return common::ok();
    }
    auto message = textMember(*status, "Msg");
    if (!message || message->empty()) {
        return common::fail("LuxOS answered STATUS " + *severity);
    }
    return common::fail(std::move(*message));
}

bool luxorHasSession(const Json& logonAnswer) {
    if (!logonAnswer.is_object()) {
        return false;
    }
    const auto session = logonAnswer.find("SESSION");
    return session != logonAnswer.end() && !session->is_null();
}

common::Result<std::string> luxorSessionIdOf(const Json& logonAnswer) {
    const Json* session = firstObjectOf(logonAnswer, "SESSION");
    if (session == nullptr) {
        return common::fail("luxorWritableCommand error on logon problem");
    }
    auto id = textMember(*session, "SessionID");
    // An empty id is no login: the commands that need one would be refused with it.
    if (!id || id->empty()) {
        return common::fail("luxorWritableCommand error on logon problem find sessionID");
    }
    return std::move(*id);
}

common::Result<std::vector<std::int64_t>> luxorPoolIdsOf(const Json& poolsReply) {
    const auto pools = poolsReply.is_object() ? poolsReply.find("POOLS") : poolsReply.end();
    if (!poolsReply.is_object() || pools == poolsReply.end() || !pools->is_array()) {
        return common::fail("POOLS not found or empty");
    }
    std::vector<std::int64_t> ids;
    for (const auto& pool : *pools) {
        const auto id = numberMember(pool, "POOL");
        if (!id || *id < 0 || *id != std::trunc(*id) || *id > 1e9) {
            return common::fail("POOL not found or empty");
        }
        ids.push_back(static_cast<std::int64_t>(*id));
    }
    std::ranges::sort(ids, std::greater<>());
    const auto repeated = std::ranges::unique(ids);
    ids.erase(repeated.begin(), repeated.end());
    return ids;
}

bool luxorIsLuxminerVersion(const Json& versionReply) {
    const Json* version = firstObjectOf(versionReply, "VERSION");
    return version != nullptr && textMember(*version, "LUXminer").has_value();
}

common::Result<std::string> luxorFirmwareVersionOf(const Json& versionReply) {
    const Json* version = firstObjectOf(versionReply, "VERSION");
    if (version == nullptr) {
        return common::fail("VERSION not found or empty");
    }
    const auto luxminer = textMember(*version, "LUXminer");
    if (!luxminer) {
        return common::fail("LUXminer not found or empty");
    }
    if (!luxminer->empty()) {
        return "LUXminer." + *luxminer;
    }
    auto bmminer = textMember(*version, "BMMiner");
    if (!bmminer) {
        return common::fail("BMMiner not found or empty");
    }
    return std::move(*bmminer);
}

}  // namespace cgminer::luxos
