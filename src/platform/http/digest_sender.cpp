#include "platform/http/digest_sender.h"

#include <curl/curl.h>

#include <memory>

namespace http {

common::Result<std::string> requestTarget(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    if (const auto code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
        code != CURLUE_OK) {
        return common::fail("parse \"" + url + "\": " + curl_url_strerror(code));
    }
    const auto part = [&](CURLUPart which) {
        char* value = nullptr;
        std::string text;
        if (curl_url_get(parsed.get(), which, &value, 0) == CURLUE_OK && value != nullptr) {
            text = value;
        }
        curl_free(value);
        return text;
    };
    auto target = part(CURLUPART_PATH);
    if (target.empty()) {
        target = "/";
    }
    if (const auto query = part(CURLUPART_QUERY); !query.empty()) {
        target += "?" + query;
    }
    return target;
}

namespace {

// The request with the "Authorization" that answers `use`.
common::Result<Request> authorised(Request request, const std::string& target,
                                   const DigestCredentials& credentials,
                                   const DigestSession::Use& use) {
    const auto authorization = digestAuthorization(use.challenge, credentials,
                                                   {.method = request.method,
                                                    .uri = target,
                                                    .body = request.body.value_or(std::string()),
                                                    .nonceCount = use.nonceCount});
    if (!authorization) {
        return std::unexpected(authorization.error());
    }
    request.headers.push_back({"Authorization", *authorization});
    return request;
}

// Answers the challenge of a 401 with the same request once more.
asio::awaitable<common::Result<Response>> answerChallenge(
    std::shared_ptr<Client> client, Request request, const std::string& target,
    const DigestCredentials& credentials, const Response& refused, DigestSession* session) {
    const auto fields = refused.headerValues("WWW-Authenticate");
    if (fields.empty()) {
        co_return common::fail(std::string(kMissingChallenge));
    }
    auto challenge = parseDigestChallenge(fields);
    if (!challenge) {
        co_return std::unexpected(challenge.error());
    }
    const auto use = session != nullptr ? session->remember(std::move(*challenge))
                                        : DigestSession::Use{std::move(*challenge), 1};
    auto second = authorised(std::move(request), target, credentials, use);
    if (!second) {
        co_return std::unexpected(second.error());
    }
    auto answer = co_await client->send(std::move(*second));
    co_return answer;
}

}  // namespace

asio::awaitable<common::Result<Response>> sendWithDigest(std::shared_ptr<Client> client,
                                                         Request request,
                                                         DigestCredentials credentials,
                                                         std::chrono::nanoseconds perExchange,
                                                         DigestSession* session) {
    const auto target = requestTarget(request.url);
    if (!target) {
        co_return std::unexpected(target.error());
    }
    request.timeout = perExchange;
    request.withoutCookies = true;
    const auto kept = session != nullptr ? session->next() : std::nullopt;
    common::Result<Request> first = request;
    if (kept) {
        first = authorised(request, *target, credentials, *kept);
        if (!first) {
            co_return std::unexpected(first.error());
        }
    }
    auto answer = co_await client->send(std::move(*first));
    if (!answer || answer->status != 401) {
        co_return answer;
    }
    auto second = co_await answerChallenge(client, std::move(request), *target, credentials,
                                           *answer, session);
    co_return second;
}

}  // namespace http
