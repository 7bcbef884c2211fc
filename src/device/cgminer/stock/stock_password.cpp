// Stock Antminer credentials: the password change and the password check.

#include "device/cgminer/stock/stock.h"
#include "device/cgminer/write_support.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

constexpr std::string_view kChangePassword = "factoryChangePassword";

// The firmware reads the members in this fixed order; the texts are JSON-escaped so that a
// password holding a quote or a backslash cannot break or extend the object.
std::string passwordBody(const std::string& current, const std::string& next,
                         const std::string& confirm) {
    return R"({"curPwd":)" + jsonString(current) + R"(,"newPwd":)" + jsonString(next) +
           R"(,"confirmPwd":)" + jsonString(confirm) + "}";
}

}  // namespace

interfaces::StatusTask factoryChangePassword(Cgminer& miner, interfaces::ControlRequest request) {
    const Json& config = request.Config;
    auto current = requiredText(config, "current", kChangePassword, "current");
    auto next = requiredText(config, "new", kChangePassword, "new");
    auto confirm = requiredText(config, "confirm", kChangePassword, "confirm");
    for (const auto* member : {&current, &next, &confirm}) {
        if (!*member) {
            co_return std::unexpected(member->error());
        }
    }
    auto body = rawBody(passwordBody(*current, *next, *confirm));
    auto answer =
        co_await miner.sendFactoryWriteCommand("/cgi-bin/passwd.cgi", "POST", std::move(body));
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    // The reply to a credential change is never traced: it may echo the credentials.
    auto parsed = parseWebObject(*answer);
    if (!parsed) {
        co_return std::unexpected(parsed.error());
    }
    const auto stats = parsed->find("stats");
    if (stats != parsed->end() && stats->is_string() && *stats == "error") {
        const auto msg = parsed->find("msg");
        const std::string text = msg != parsed->end() && msg->is_string()
                                     ? msg->get<std::string>()
                                     : (msg == parsed->end() ? std::string() : compactJson(*msg));
        co_return common::fail("error from server: " + text);
    }
    // The digest credentials are built from the record's password at every request, so this one
    // assignment (under the record's lock) moves both.
    miner.setPassword(*next);
    co_return common::ok();
}

interfaces::Task<bool> factoryCheckPassword(Cgminer& miner) {
    auto answer =
        co_await miner.sendFactoryWriteCommand("/cgi-bin/get_system_info.cgi", "GET", Json());
    if (!answer) {
        co_return common::fail("factoryCheckPassword error on sendReadCGminerCommand" +
                               answer.error().message);
    }
    // A refused login answers the server's 401 page, which is not JSON.
    auto info = parseWebObject(*answer);
    if (!info) {
        co_return common::fail("factoryCheckPassword error on Unmarshal" + info.error().message);
    }
    const auto mac = info->find("macaddr");
    if (mac != info->end() && mac->is_string()) {
        if (!mac->get<std::string>().empty()) {
            co_return true;
        }
    } else {
        logger::warning().line("macaddr not found or empty");
    }
    co_return common::fail("invalid password");
}

}  // namespace cgminer
