// The digest-authenticated web request to the miner's web server (port 80): its CGI pages.

#include "device/cgminer/transports.h"
#include "logger/logger.h"
#include "platform/http/digest_sender.h"

namespace cgminer {
namespace {

// No table: no body. A non-null "text" entry is the body verbatim (form data such as mode=1);
// any other table goes as its JSON encoding.
common::Result<std::optional<std::string>> bodyText(const Json& body) {
    if (body.is_null()) {
        return std::nullopt;
    }
    if (body.is_object()) {
        const auto text = body.find("text");
        if (text != body.end() && !text->is_null()) {
            if (!text->is_string()) {
                return common::fail("body \"text\" is not a string");
            }
            return text->get<std::string>();
        }
    }
    try {
        return body.dump();
    } catch (const Json::exception& error) {
        return common::fail(error.what());
    }
}

}  // namespace

interfaces::Task<std::string> cgminerRequestFactory(Cgminer& miner, std::string path,
                                                    std::string method, Json body) {
    auto text = bodyText(body);
    if (!text) {
        co_return std::unexpected(text.error());
    }
    http::Request request{.method = method, .url = "http://" + miner.host + path, .body = *text};
    if (auto target = http::requestTarget(request.url); !target) {
        logger::error().print("Cgminer cgminerRequestFactory NewRequest ", target.error());
        co_return std::unexpected(target.error());
    }
    http::DigestCredentials credentials{miner.username, miner.password()};
    auto answer =
        co_await http::sendWithDigest(miner.client, std::move(request), std::move(credentials),
                                      miner.webExchangeLimit, &miner.digestSession());
    if (!answer) {
        logger::error().print("Cgminer cgminerRequestFactory RoundTrip ", answer.error());
        co_return std::unexpected(answer.error());
    }
    co_return std::move(answer->body);
}

}  // namespace cgminer
