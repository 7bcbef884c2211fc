#include <algorithm>

#include "database/connector.h"
#include "logger/logger.h"
#include "logger/stdout.h"
#include "server/endpoints.h"
#include "server/request_body.h"
#include "server/sessions.h"

namespace server {

void Endpoints::listTokens(Exchange& exchange) {
    const auto stored = deps_.store->GetTokens();
    if (stored.error) {
        logger::Println("don't have tokens:", *stored.error);
        return;
    }
    std::vector<Json> tokens;
    for (const auto& token : stored.tokens) {
        tokens.push_back(Json{{"id", token.ID}, {"key", token.Key}, {"name", token.Name}});
    }
    renderJSON(exchange, Json{{"result", {{"tokens", listOrNull(tokens)}}}});
}

void Endpoints::removeToken(Exchange& exchange) {
    BodyReader body(exchange.request.body);
    const auto id = body.root().integer("id");
    if (body.error()) {
        logger::debug().print(*body.error());
    }
    const auto before = deps_.store->GetTokens();
    const auto removed = std::ranges::find(before.tokens, id, &database::Token::ID);
    if (const auto deleted = deps_.store->DeleteToken(id); !deleted) {
        logger::error().print("deletion from database error", deleted.error());
    } else if (removed != before.tokens.end() && deps_.sessions != nullptr) {
        // The sessions opened with the key end with it, unless another row still holds it.
        const auto after = deps_.store->GetTokens();
        if (!after.error && std::ranges::none_of(after.tokens, [&](const database::Token& token) {
                return token.Key == removed->Key;
            })) {
            deps_.sessions->endSessionsOf(removed->Key);
        }
    }
    renderJSON(exchange, Json{{"result", "delete token"}});
}

}  // namespace server
