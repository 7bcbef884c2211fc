#include <algorithm>

#include "database/connector.h"
#include "logger/logger.h"
#include "server/endpoints.h"
#include "server/loop_bridge.h"
#include "server/request_body.h"
#include "server/sessions.h"

namespace server {
namespace {

constexpr char kAuthorized[] = "Authorization successful.";

// A key is stored once: authorising again with a stored key only opens a new session.
bool storeToken(database::Connector& store, const std::string& key, const std::string& name) {
    const auto stored = store.GetTokens();
    if (std::ranges::any_of(stored.tokens,
                            [&](const database::Token& token) { return token.Key == key; })) {
        return true;
    }
    return store.InsertToken(key, name).has_value();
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
    const auto checked = awaitOnLoop(deps_.loop, deps_.cloud->AuthorizationCheck(key));
    if (!checked) {
        logger::error().print("Authorization failed: ", checked.error());
        refuse(exchange, 403, "Invalid API key");
        return;
    }
    if (checked->Message != kAuthorized || !storeToken(*deps_.store, key, checked->WorkspaceName)) {
        refuse(exchange, 403, "Invalid API key");
        return;
    }
    if (deps_.sessions != nullptr) {
        exchange.response.set_header("Set-Cookie", sessionCookie(deps_.sessions->open(key)));
    }
    exchange.setStatus(200);
    renderJSON(exchange, Json{{"message", kAuthorized}});
}

}  // namespace server
