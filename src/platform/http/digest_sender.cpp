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

asio::awaitable<common::Result<Response>> sendWithDigest(std::shared_ptr<Client> client,
                                                         Request request,
                                                         DigestCredentials credentials,
                                                         std::chrono::nanoseconds perExchange) {
    const auto target = requestTarget(request.url);
    if (!target) {
        co_return std::unexpected(target.error());
    }
    request.timeout = perExchange;
    request.isolated = true;
    // Named: g++ 12 mishandles temporaries in co_await.
    auto firstRequest = request;
    auto first = co_await client->send(std::move(firstRequest));
    if (!first || first->status != 401) {
        co_return first;
    }
    const auto fields = first->headerValues("WWW-Authenticate");
    if (fields.empty()) {
        co_return common::fail(std::string(kMissingChallenge));
    }
    const auto challenge = parseDigestChallenge(fields);
    if (!challenge) {
        co_return std::unexpected(challenge.error());
    }
    const auto authorization = digestAuthorization(
        *challenge, credentials,
        {.method = request.method, .uri = *target, .body = request.body.value_or(std::string())});
    if (!authorization) {
        co_return std::unexpected(authorization.error());
    }
    request.headers.push_back({"Authorization", *authorization});
    auto second = co_await client->send(std::move(request));
    co_return second;
}

}  // namespace http
