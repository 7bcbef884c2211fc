#include <algorithm>

#include "database/connector.h"
#include "logger/logger.h"
#include "server/endpoints.h"
#include "server/loop_bridge.h"
#include "server/request_body.h"
#include "server/request_guard.h"
#include "server/sessions.h"

namespace server {
namespace {

constexpr char kAuthorized[] = "Authorization successful.";
const std::string kCloudUnreachable = "The cloud service cannot be reached: ";
constexpr char kAddOnThisComputer[] =
    "This API key is not known to the hub yet: add it on the hub's own computer, or sign in with "
    "a key the hub already has first";

// A key is stored once: authorising again with a stored key only opens a new session.
bool storeToken(database::Connector& store, const std::string& key, const std::string& name) {
    const auto stored = store.GetTokens();
    if (std::ranges::any_of(stored.tokens,
                            [&](const database::Token& token) { return token.Key == key; })) {
        return true;
    }
    return store.InsertToken(key, name).has_value();
}

// From another computer a key opens a session only when it is stored already, or when the
// request itself passes the gate (a session or a stored "X-API-TOKEN"): anybody on the network
// with an account at the cloud would otherwise take the hub over with a key of their own.
bool mayAuthorize(const Exchange& exchange, const database::TokenList& stored,
                  const std::string& key, Sessions* sessions) {
    if (isLoopbackAddress(exchange.request.remoteAddress) || isStoredKey(stored, key)) {
        return true;
    }
    return gatePasses(stored, gateRequestOf(exchange.request, sessions));
}

void refuse(Exchange& exchange, int status, const char* message) {
    exchange.setStatus(status);
    renderJSON(exchange, Json{{"message", message}});
}

}  // namespace

void Endpoints::authorization(Exchange& exchange) {
    BodyReader body(exchange.request.body);
    const auto key = body.root().text("token");
    if (body.error()) {
        logger::error().print("Error unmarshalling request body: ", *body.error());
        refuse(exchange, 400, "Invalid JSON format");
        return;
    }
    if (key.empty()) {
        logger::error().print("API key is missing");
        refuse(exchange, 400, "API key is required");
        return;
    }
    if (!mayAuthorize(exchange, deps_.store->GetTokens(), key, deps_.sessions)) {
        logger::error().print("Authorization refused: a new API key from ",
                              exchange.request.remoteAddress);
        refuse(exchange, 403, kAddOnThisComputer);
        return;
    }
    const auto outcome = awaitOnLoop(deps_.loop, deps_.cloud->checkToken(key));
    const auto& checked = outcome.result;
    if (!checked) {
        logger::error().print("Authorization failed: ", checked.error());
        if (!outcome.reached) {
            // Not the key's fault: say so, so the operator looks at the network, not the key.
            const auto why = kCloudUnreachable + checked.error().message;
            refuse(exchange, 503, why.c_str());
            return;
        }
        refuse(exchange, 403, "Invalid API key");
        return;
    }
    if (checked->Message != kAuthorized || !storeToken(*deps_.store, key, checked->WorkspaceName)) {
        refuse(exchange, 403, "Invalid API key");
        return;
    }
    if (deps_.sessions != nullptr) {
        exchange.response.setHeader("Set-Cookie", sessionCookie(deps_.sessions->open(key)));
    }
    exchange.setStatus(200);
    renderJSON(exchange, Json{{"message", kAuthorized}});
}

}  // namespace server
