// Identity of an Avalon from its "version" reply.

#include <cctype>

#include "device/cgminer/avalon/avalon_decoders.h"
#include "device/cgminer/reply_values.h"

namespace cgminer::avalon {
namespace {

// The first "VERSION" element, or the error texts of the firmware and MAC reads.
common::Result<const Json*> versionElement(const Json& reply) {
    const auto list = reply.is_object() ? reply.find("VERSION") : reply.end();
    if (!reply.is_object() || list == reply.end() || !list->is_array()) {
        return common::fail("VERSION not found or empty");
    }
    if (list->empty() || !list->front().is_object()) {
        return common::fail("VERSION array not found or empty");
    }
    return &list->front();
}

bool isColonMac(const std::string& text) {
    if (text.size() != 17) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool separator = i % 3 == 2;
        const auto c = static_cast<unsigned char>(text[i]);
        if (separator ? c != ':' : std::isxdigit(c) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

common::Result<std::string> decodeDeviceType(const Json& reply) {
    const auto list = reply.is_object() ? reply.find("VERSION") : reply.end();
    if (!reply.is_object() || list == reply.end() || !list->is_array() || list->empty()) {
        return common::fail("avalonGetDeviceType error: VERSION not found or empty");
    }
    if (!list->front().is_object()) {
        return common::fail("avalonGetDeviceType error: VERSION array not found or empty");
    }
    if (auto model = textMember(list->front(), "PROD")) {
        return *model;
    }
    return common::fail("avalonGetDeviceType error: PROD not found or empty");
}

common::Result<std::string> decodeFirmwareVersion(const Json& reply) {
    auto element = versionElement(reply);
    if (!element) {
        return std::unexpected(element.error());
    }
    for (const auto* member : {"VERSION", "LVERSION", "CGVERSION"}) {
        if (auto version = textMember(**element, member)) {
            return *version;
        }
    }
    return common::fail("VERSION not found or empty");
}

common::Result<std::string> decodeMacAddress(const Json& reply) {
    auto element = versionElement(reply);
    if (!element) {
        return std::unexpected(element.error());
    }
    const auto mac = textMember(**element, "MAC");
    if (!mac) {
        return common::fail("MAC not found or empty");
    }
    if (isColonMac(*mac)) {
        return *mac;
    }
    if (mac->size() < 12) {
        return common::fail("MAC " + *mac + " has fewer than twelve characters");
    }
    std::string colonForm;
    for (std::size_t pair = 0; pair < 6; ++pair) {
        if (pair > 0) {
            colonForm += ':';
        }
        colonForm += mac->substr(pair * 2, 2);
    }
    return colonForm;
}

}  // namespace cgminer::avalon
