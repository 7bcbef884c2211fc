/*
 * Fills in JSON and plain-text answers. JSON is serialised compactly, escaped and then stored with
 * the exchange's status, while plain errors go straight to the response with a status of their
 * own.
 */
#include "server/renderer.h"

namespace server {

std::string encodeJSON(const Json& document) {
    // The replace handler turns invalid UTF-8 into U+FFFD; the default handler would throw
    // instead.
    return escapeJSONText(document.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string escapeJSONText(std::string_view compact) {
    std::string out;
    out.reserve(compact.size());
    for (std::size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        // In compact JSON these characters occur only inside strings, so escaping the whole text
        // keeps it valid and leaves its decoded value unchanged.
        switch (c) {
            case '<':
                out += "\\u003c";
                continue;
            case '>':
                out += "\\u003e";
                continue;
            case '&':
                out += "\\u0026";
                continue;
            default:
                break;
        }
        // U+2028 and U+2029 (E2 80 A8/A9) end a line in JavaScript source.
        if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < compact.size() &&
            static_cast<unsigned char>(compact[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(compact[i + 2]) & 0xFE) == 0xA8) {
            out += static_cast<unsigned char>(compact[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            // Skips two bytes here and the third through the loop's own increment.
            i += 2;
            continue;
        }
        out += c;
    }
    return out;
}

void renderJSON(Exchange& exchange, const Json& document) {
    exchange.response.status = exchange.status == 0 ? 200 : exchange.status;
    exchange.response.setContent(encodeJSON(document) + "\n", "application/json");
}

void plainError(Response& response, std::string_view text, int status) {
    response.status = status;
    response.setContent(std::string(text) + "\n", "text/plain; charset=utf-8");
}

void renderMessage(Exchange& exchange, int status, std::string_view message) {
    exchange.setStatus(status);
    renderJSON(exchange, Json{{"message", message}});
}

}  // namespace server
