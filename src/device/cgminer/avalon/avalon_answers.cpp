// Answers of an Avalon to "ascset" instructions: the "Msg" text and what the reads find in it.

#include "device/cgminer/avalon/avalon_decoders.h"
#include "device/cgminer/reply_values.h"

namespace cgminer::avalon {
namespace {

// Table keys are looked up by their whole text, including the "ASC 0 set info: " prefix, so both
// must match the miner's wording exactly.
constexpr auto kAddressMember = "ASC 0 set info: IP";
constexpr auto kDnsMember = "ASC 0 set info: DNS";

// Turns the encoder's pair of table and optional error into one Result, so that the decoders below
// can return early on failure.
common::Result<StatusTable> decodedMessage(const std::string& message) {
    auto decoded = avalonEncoder(message);
    if (decoded.error) {
        return common::fail(*decoded.error);
    }
    return std::move(decoded.table);
}

}  // namespace

// Only the first STATUS element is read. The caller supplies the error for a missing "Msg", as it
// knows which instruction was sent.
common::Result<std::string> answerMessage(const Json& reply, const std::string& missingMsg) {
    // For a reply that is no object, end() is just a placeholder; the is_object() test below comes
    // first, so it is never dereferenced.
    const auto list = reply.is_object() ? reply.find("STATUS") : reply.end();
    if (!reply.is_object() || list == reply.end() || !list->is_array()) {
        return common::fail("STATUS not found or empty");
    }
    if (list->empty() || !list->front().is_object()) {
        return common::fail("STATUS array not found or empty");
    }
    if (auto message = textMember(list->front(), "Msg")) {
        return *message;
    }
    return common::fail(missingMsg);
}

// Expects at least four values in the order mode, address, netmask, gateway; further ones are
// ignored. All three address values must be texts, or the whole decoding fails rather than giving
// a partly filled config.
common::Result<interfaces::NetworkConfig> decodeAddressSettings(const std::string& message) {
    auto table = decodedMessage(message);
    if (!table) {
        return std::unexpected(table.error());
    }
    const auto* value = findMember(*table, kAddressMember);
    const auto* list = value == nullptr ? nullptr : std::get_if<StatusList>(value);
    if (list == nullptr) {
        return common::fail("DNS not found or empty");
    }
    if (list->size() < 4) {
        return common::fail("IP not found info or empty");
    }
    std::string texts[4];
    // Starts at 1 so that the indices of texts match those of the list; element 0 is the mode,
    // read separately below.
    for (std::size_t i = 1; i < 4; ++i) {
        auto text = textOf((*list)[i]);
        if (!text) {
            return common::fail("IP settings hold a value that is not an address");
        }
        texts[i] = std::move(*text);
    }
    interfaces::NetworkConfig config;
    // Only the text "D" means DHCP. Any other value, even one that is not a text, gives false and
    // no error.
    config.DHCP = textOf((*list)[0]) == "D";
    config.Ipaddress = std::move(texts[1]);
    config.Netmask = std::move(texts[2]);
    config.Gateway = std::move(texts[3]);
    return config;
}

// Gives one server as it stands and several as the first two joined by a comma: a list of a, b and
// c becomes "a,b".
common::Result<std::string> decodeDnsServers(const std::string& message) {
    auto table = decodedMessage(message);
    if (!table) {
        return std::unexpected(table.error());
    }
    const auto* value = findMember(*table, kDnsMember);
    if (value == nullptr) {
        return common::fail("DNS not found or empty");
    }
    // One server is written without a blank, so it decodes as a single text.
    if (const auto* one = std::get_if<std::string>(value); one != nullptr && !one->empty()) {
        return *one;
    }
    const auto* list = std::get_if<StatusList>(value);
    // The null and empty tests must come before front(). An empty single text also ends up here,
    // is no list, and is reported as not found.
    const auto first = list == nullptr || list->empty() ? std::nullopt : textOf(list->front());
    if (!first) {
        return common::fail("DNS not found or empty");
    }
    if (list->size() == 1) {
        return *first;
    }
    // Index 1 exists here, because empty lists and lists of one have already returned.
    const auto second = textOf((*list)[1]);
    if (!second) {
        return common::fail("DNS holds a value that is not an address");
    }
    return *first + "," + *second;
}

// Compares the whole message, so an answer with any other wording is an error and is not taken for
// a LED that is off.
common::Result<bool> decodeLedState(const std::string& message) {
    if (message == "ASC 0 set info: LED[1]") {
        return true;
    }
    if (message == "ASC 0 set info: LED[0]") {
        return false;
    }
    return common::fail("unknown LED info");
}

// Returns the text between the brackets unchanged. In "WORKMODE[1]" the match is at 0, the value
// starts at 9 and the bracket closes at 10, which gives "1"; "WORKMODE[]" succeeds with an empty
// text.
common::Result<std::string> decodeWorkMode(const std::string& message) {
    constexpr std::string_view kOpen = "WORKMODE[";
    const auto open = message.find(kOpen);
    if (open == std::string::npos) {
        return common::fail("WORKMODE not found in the answer");
    }
    const auto start = open + kOpen.size();
    // The search starts after the opening bracket, so a "]" from an earlier part of the message
    // cannot end the value.
    const auto close = message.find(']', start);
    if (close == std::string::npos) {
        return common::fail("WORKMODE of the answer is never closed");
    }
    return message.substr(start, close - start);
}

}  // namespace cgminer::avalon
