// Telling a Whatsminer from other miners, which API it speaks, and how its model is named.

#include <algorithm>
#include <cctype>

#include "device/whatsminer/reply_members.h"
#include "device/whatsminer/whatsminer_decoders.h"

namespace whatsminer {
namespace {

constexpr int kApi2Since = 20220729;
constexpr int kApi3Since = 20241101;

// The leading yyyymmdd of a firmware version ("20230803.11.REL", "'20210322.22.REL'").
std::optional<int> leadingDate(std::string_view version) {
    while (!version.empty() && (version.front() == '\'' || version.front() == ' ')) {
        version.remove_prefix(1);
    }
    if (version.size() < 8 || !std::all_of(version.begin(), version.begin() + 8, [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        return std::nullopt;
    }
    const int date = std::stoi(std::string(version.substr(0, 8)));
    const int month = date / 100 % 100;
    const int day = date % 100;
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    return date;
}

bool mentionsMaker(const Json& value) {
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return text.find("BTMINER") != std::string::npos ||
               text.find("BITMICRO") != std::string::npos;
    }
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (mentionsMaker(Json(key)) || mentionsMaker(member)) {
                return true;
            }
        }
    }
    if (value.is_array()) {
        return std::any_of(value.begin(), value.end(), mentionsMaker);
    }
    return false;
}

}  // namespace

bool looksLikeWhatsminer(const Json& reply) {
    if (mentionsMaker(reply)) {
        return true;
    }
    const auto* message = members::member(reply, "Msg");
    return message != nullptr && (members::member(*message, "api_ver") != nullptr ||
                                  members::member(*message, "fw_ver") != nullptr);
}

common::Result<ApiGeneration> apiFromVersion(const Json& getVersion) {
    auto message = api2Message(getVersion);
    if (!message) {
        return std::unexpected(message.error());
    }
    const auto firmware = members::text(*message, "fw_ver");
    const auto api = members::text(*message, "api_ver");
    if (!firmware && !api) {
        return common::fail("fw_ver not found or empty");
    }
    if (const auto date = firmware ? leadingDate(*firmware) : std::nullopt) {
        if (*date >= kApi3Since) {
            return ApiGeneration::Api3;
        }
        return *date >= kApi2Since ? ApiGeneration::Api2 : ApiGeneration::Legacy;
    }
    return api && api->starts_with("3.") ? ApiGeneration::Api3 : ApiGeneration::Api2;
}

std::string modelName(std::string_view type) {
    const auto cut = type.find('_');
    auto model = type.substr(0, cut);
    while (!model.empty() && model.back() == ' ') {
        model.remove_suffix(1);
    }
    while (!model.empty() && model.front() == ' ') {
        model.remove_prefix(1);
    }
    return "WhatsMiner " + std::string(model);
}

std::string tuningDocument(const Tuning& tuning) {
    const Json document{{"whatsminer",
                         {{"modes", {"low", "normal", "high"}},
                          {"power_limit", tuning.powerLimit},
                          {"power_mode", tuning.powerMode}}}};
    return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace whatsminer
