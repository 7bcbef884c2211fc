// Avalon web forms: the password and the pools, posted without authentication to port 80.

#include "device/cgminer/avalon/avalon.h"
#include "device/cgminer/write_support.h"
#include "logger/logger.h"
#include "platform/http/digest_sender.h"

namespace cgminer {
namespace {

// No table: no body. A "text" member is the body as it is; any other table goes as JSON.
common::Result<std::optional<std::string>> formBody(const Json& body) {
    if (body.is_null()) {
        return std::nullopt;
    }
    if (body.is_object()) {
        const auto text = body.find("text");
        if (text != body.end() && text->is_string()) {
            return text->get<std::string>();
        }
    }
    return compactJson(body);
}

}  // namespace

std::string formValue(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                           byte == '_' || byte == '*';
        if (plain) {
            encoded += c;
        } else if (byte == ' ') {
            encoded += '+';
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

interfaces::Task<std::string> avalonWriteRequest(Cgminer& miner, std::string path,
                                                 std::string method, Json body) {
    auto text = formBody(body);
    if (!text) {
        co_return std::unexpected(text.error());
    }
    http::Request request{
        .method = method,
        .url = "http://" + miner.host + path,
        .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
        .body = std::move(*text),
    };
    if (auto target = http::requestTarget(request.url); !target) {
        logger::error().print("Cgminer cgminerRequestFactory NewRequest ", target.error());
        co_return std::unexpected(target.error());
    }
    auto sending = miner.client->send(std::move(request));
    auto answer = co_await std::move(sending);
    if (!answer) {
        logger::error().print("Cgminer cgminerRequestFactory RoundTrip ", answer.error());
        co_return std::unexpected(answer.error());
    }
    // An error page is no success: a refused or broken form must not report the change as made.
    if (answer->status < 200 || answer->status > 299) {
        co_return common::fail(method + " " + path + " answered HTTP " +
                               std::to_string(answer->status));
    }
    co_return std::move(answer->body);
}

interfaces::StatusTask avalonChangePassword(Cgminer& miner, interfaces::ControlRequest request) {
    const Json& config = request.Config;
    const auto next = config.is_object() ? config.find("new") : config.end();
    if (!config.is_object() || next == config.end() || !next->is_string()) {
        co_return common::fail("new is not a string");
    }
    const auto password = next->get<std::string>();
    const auto value = formValue(password);
    auto posting = avalonState(miner).avalonWriteQuery(
        "/admin.cgi", "POST", rawBody("passwd=" + value + "&confirm=" + value));
    auto answer = co_await std::move(posting);
    if (!answer) {
        logger::warning().line("avalonChangePassword error on avalonWriteQuery", answer.error());
        co_return std::unexpected(answer.error());
    }
    // The system log is read with Digest on the same password.
    miner.setPassword(password);
    co_return common::ok();
}

interfaces::StatusTask avalonChangeMinerConfig(Cgminer& miner, interfaces::ControlRequest request) {
    auto pools = firstThreePools(request.Config, "avalonChangeMinerConfig");
    if (!pools) {
        co_return std::unexpected(pools.error());
    }
    std::string body;
    for (std::size_t i = 0; i < pools->size(); ++i) {
        const auto n = std::to_string(i + 1);
        const auto& pool = (*pools)[i];
        body += (i == 0 ? "pool" : "&pool") + n + "=" + formValue(pool.url) + "&worker" + n + "=" +
                formValue(pool.user) + "&passwd" + n + "=" + formValue(pool.pass);
    }
    auto posting =
        avalonState(miner).avalonWriteQuery("/cgconf.cgi", "POST", rawBody(std::move(body)));
    auto answer = co_await std::move(posting);
    if (!answer) {
        logger::warning().line("avalonChangeMinerConfig error on avalonWriteQuery", answer.error());
        co_return std::unexpected(answer.error());
    }
    auto reboot = miner.table().internalRebootMiner(miner);
    auto rebooted = co_await std::move(reboot);
    if (!rebooted) {
        logger::warning().line("avalonChangeMinerConfig error on internalRebootMiner",
                               rebooted.error());
    }
    co_return rebooted;
}

}  // namespace cgminer
