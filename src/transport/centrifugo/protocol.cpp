/*
 * Converts the protocol setting's text to its enum and a protocol version back to text; matching
 * is exact and case-sensitive, so "V2" or an empty string gives an error that quotes the input.
 */
#include "transport/centrifugo/protocol.h"

#include <string>

namespace transport::centrifugo {

common::Result<ProtocolMode> parseProtocolMode(std::string_view text) {
    if (text == "v2") {
        return ProtocolMode::V2;
    }
    if (text == "v1") {
        return ProtocolMode::V1;
    }
    if (text == "auto") {
        return ProtocolMode::Auto;
    }
    return common::fail("unknown real-time protocol \"" + std::string(text) +
                        "\" (expected v2, v1 or auto)");
}

std::string_view protocolName(ProtocolVersion version) {
    return version == ProtocolVersion::V1 ? "v1" : "v2";
}

}  // namespace transport::centrifugo
