// The VNish REST transport: the bearer token from /api/v1/unlock, authorised GETs and POSTs that
// renew the token once on a 401, and the log downloads, which need no token.

#include <cctype>

#include "common/text.h"
#include "device/cgminer/reply_decode.h"
#include "device/cgminer/vnish/vnish.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

std::string urlOf(const Cgminer& miner, const std::string& path) {
    return "http://" + miner.host + path;
}

bool startsWithWord(std::string_view text, std::string_view word) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    return text.size() >= word.size() &&
           common::equalsIgnoringCase(text.substr(0, word.size()), word) &&
           (text.size() == word.size() ||
            std::isspace(static_cast<unsigned char>(text[word.size()])));
}

// A 401 that challenges for another scheme (the Digest of a stock Antminer's web server) comes
// from a web server that does not speak VNish: it gets no password.
bool asksForBearerToken(const http::Response& answer) {
    for (const auto& challenge : answer.headerValues("WWW-Authenticate")) {
        if (!startsWithWord(challenge, "bearer")) {
            return false;
        }
    }
    return true;
}

// Sends `request` with the current bearer token; a 401 renews the token and sends once more with
// the new one. The second answer is the answer, whatever its status.
interfaces::Task<http::Response> sendAuthorised(Cgminer& miner, http::Request request) {
    const auto withToken = [&] {
        auto authorised = request;
        authorised.headers.push_back({"Authorization", "Bearer " + miner.bearerToken()});
        return authorised;
    };
    auto first = withToken();
    auto answer = co_await miner.client->send(std::move(first));
    if (!answer || answer->status != 401 || !asksForBearerToken(*answer)) {
        co_return answer;
    }
    if (auto renewed = co_await vnishUpdateBearerToken(miner); !renewed) {
        co_return std::unexpected(renewed.error());
    }
    auto second = withToken();
    auto retried = co_await miner.client->send(std::move(second));
    co_return retried;
}

bool isSuccess(long status) {
    return status >= 200 && status < 300;
}

// The failure a POST answered with another status stands for: the firmware's own {"err": ...}
// text when it gives one.
common::Error postFailure(const std::string& path, const http::Response& answer) {
    // Without a text of the firmware's own, the status tells.
    if (const auto decoded = decodePage(answer.body); decoded && decoded->is_object()) {
        const auto err = decoded->find("err");
        if (err != decoded->end() && err->is_string() && !err->get<std::string>().empty()) {
            return {err->get<std::string>()};
        }
    }
    return {"vnishPostQuery " + path + ": HTTP status " + std::to_string(answer.status)};
}

}  // namespace

interfaces::StatusTask vnishUpdateBearerToken(Cgminer& miner) {
    Json body = Json::object();
    body["pw"] = miner.password();
    std::string encoded;
    try {
        encoded = body.dump();
    } catch (const Json::exception& error) {
        co_return common::fail(error.what());
    }
    http::Request request{.method = "POST",
                          .url = urlOf(miner, "/api/v1/unlock"),
                          .headers = {{"Content-Type", "application/json"}},
                          .body = std::move(encoded)};
    auto answer = co_await miner.client->send(std::move(request));
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    auto read = decodePage(answer->body);
    if (!read) {
        logger::error().print("Cgminer, vnishUpdateBearerToken NewDecoder", read.error());
        co_return std::unexpected(read.error());
    }
    const Json decoded = std::move(*read);
    const auto token = decoded.is_object() ? decoded.find("token") : decoded.end();
    if (!decoded.is_object() || token == decoded.end() || !token->is_string()) {
        constexpr auto kNoToken = "Cgminer, vnishUpdateBearerToken token not found";
        logger::error().print(kNoToken);
        co_return common::fail(kNoToken);
    }
    miner.setBearerToken(token->get<std::string>());
    co_return common::ok();
}

interfaces::Task<std::string> vnishGet(Cgminer& miner, std::string path) {
    http::Request request{.url = urlOf(miner, path)};
    auto answer = co_await sendAuthorised(miner, std::move(request));
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    co_return std::move(answer->body);
}

interfaces::Task<Json> vnishGetQueryInterface(Cgminer& miner, std::string path) {
    const auto url = urlOf(miner, path);
    auto body = co_await vnishGet(miner, std::move(path));
    if (!body) {
        logger::trace().print("vnishGet ReadAll ", url, body.error());
        co_return std::unexpected(body.error());
    }
    auto decoded = decodePage(*body);
    if (!decoded) {
        logger::trace().print("vnishGetQuery ", url, decoded.error());
    }
    co_return decoded;
}

interfaces::Task<Json> vnishGetQuery(Cgminer& miner, std::string path) {
    auto value = co_await vnishState(miner).vnishGetReadQueryMas(std::move(path));
    if (!value) {
        logger::trace().print("Error calling vnishGetQueryInterface: ", value.error());
        co_return std::unexpected(value.error());
    }
    if (!value->is_object()) {
        logger::debug().print("vnishGetQuery answer is not an object: ", value->type_name());
        co_return Json::object();
    }
    co_return std::move(*value);
}

interfaces::Task<std::string> vnishGetLogs(Cgminer& miner, std::string path) {
    const auto url = urlOf(miner, path);
    http::Request request{.url = url};
    auto answer = co_await miner.client->send(std::move(request));
    if (!answer) {
        logger::trace().print("vnishGetQuery ReadAll ", url, answer.error());
        co_return std::unexpected(answer.error());
    }
    co_return std::move(answer->body);
}

interfaces::Task<Json> vnishPostQuery(Cgminer& miner, std::string path, Json body) {
    std::string encoded;
    try {
        encoded = body.dump();
    } catch (const Json::exception& error) {
        co_return common::fail(error.what());
    }
    const auto url = urlOf(miner, path);
    http::Request request{.method = "POST",
                          .url = url,
                          .headers = {{"Content-Type", "application/json"}},
                          .body = std::move(encoded)};
    auto answer = co_await sendAuthorised(miner, std::move(request));
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    logger::debug().print("vnishPostQuery", url, "result ", answer->body);
    if (!isSuccess(answer->status)) {
        auto failure = postFailure(path, *answer);
        logger::error().print("Cgminer, vnishPostQuery ", failure);
        co_return std::unexpected(std::move(failure));
    }
    // The status tells whether the change was taken: pause, resume and restart answer with an
    // empty body, the locate switch sometimes with null.
    if (answer->body.empty()) {
        co_return Json::object();
    }
    auto decoded = decodePage(answer->body);
    if (!decoded) {
        logger::debug().print("vnishPostQuery answer is not JSON: ", decoded.error());
        co_return Json::object();
    }
    co_return decoded->is_object() ? std::move(*decoded) : Json::object();
}

}  // namespace cgminer
