#include "transport/rest/results.h"

#include <nlohmann/json.hpp>

#include "common/json_bounds.h"

namespace transport {

namespace {

using Json = nlohmann::json;

// The cloud's answers are small records and the list of miner types; the HTTP client caps the
// body, this caps what decoding it may cost.
common::Result<Json> parse(std::string_view body) {
    return common::decodeBounded(body, {.maxBytes = body.size()});
}

common::Error mistyped(const Json& value, std::string_view key, std::string_view type) {
    return common::Error{"json: cannot unmarshal " + std::string(value.type_name()) +
                         " into field " + std::string(key) + " of type " + std::string(type)};
}

// Copies member `key` of `object` into `field` when present and not null.
common::Status read(const Json& object, std::string_view key, std::string& field) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return common::ok();
    }
    if (!it->is_string()) {
        return std::unexpected(mistyped(*it, key, "string"));
    }
    field = it->get<std::string>();
    return common::ok();
}

common::Status read(const Json& object, std::string_view key, std::int64_t& field) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return common::ok();
    }
    if (!it->is_number_integer() ||
        (it->is_number_unsigned() &&
         it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
        return std::unexpected(mistyped(*it, key, "int64"));
    }
    field = it->get<std::int64_t>();
    return common::ok();
}

// Decodes an object (null leaves the record at its zero value) with `fill`.
template <class Record, class Fill>
common::Result<Record> decodeObject(std::string_view body, std::string_view name, Fill fill) {
    auto json = parse(body);
    if (!json) {
        return std::unexpected(json.error());
    }
    Record record;
    if (json->is_null()) {
        return record;
    }
    if (!json->is_object()) {
        return common::fail("json: cannot unmarshal " + std::string(json->type_name()) + " into " +
                            std::string(name));
    }
    if (auto filled = fill(*json, record); !filled) {
        return std::unexpected(filled.error());
    }
    return record;
}

template <class Record>
common::Result<Record> decodeMessage(std::string_view body, std::string_view name) {
    return decodeObject<Record>(body, name, [](const Json& json, Record& record) {
        return read(json, "message", record.Message);
    });
}

}  // namespace

common::Result<AuthorizationResult> decodeAuthorizationResult(std::string_view body) {
    return decodeObject<AuthorizationResult>(
        body, "AuthorizationResult", [](const Json& json, AuthorizationResult& record) {
            auto message = read(json, "message", record.Message);
            return message ? read(json, "workspace_name", record.WorkspaceName) : message;
        });
}

common::Result<CreateDeviceResult> decodeCreateDeviceResult(std::string_view body) {
    return decodeObject<CreateDeviceResult>(
        body, "CreateDeviceResult", [](const Json& json, CreateDeviceResult& record) {
            auto id = read(json, "id", record.DeviceID);
            return id ? read(json, "token", record.JWToken) : id;
        });
}

std::optional<CreateDeviceResult> decodeAlreadyRegistered(std::string_view body) {
    const auto json = Json::parse(body, nullptr, false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    const auto errors = json.find("errors");
    const auto id = json.find("id");
    const auto token = json.find("token");
    if (errors == json.end() || !errors->is_object() || !errors->contains("mac") ||
        id == json.end() || !id->is_number_integer() || id->get<std::int64_t>() <= 0 ||
        token == json.end() || !token->is_string() ||
        token->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return CreateDeviceResult{.DeviceID = id->get<std::int64_t>(),
                              .JWToken = token->get<std::string>(),
                              .Existing = true};
}

common::Result<SendStatsResult> decodeSendStatsResult(std::string_view body) {
    return decodeMessage<SendStatsResult>(body, "SendStatsResult");
}

common::Result<RemoveDeviceResult> decodeRemoveDeviceResult(std::string_view body) {
    return decodeMessage<RemoveDeviceResult>(body, "RemoveDeviceResult");
}

common::Result<std::vector<MinerType>> decodeMinerTypes(std::string_view body) {
    auto json = parse(body);
    if (!json) {
        return std::unexpected(json.error());
    }
    std::vector<MinerType> types;
    if (json->is_null()) {
        return types;
    }
    if (!json->is_array()) {
        return common::fail("json: cannot unmarshal " + std::string(json->type_name()) +
                            " into []MinerType");
    }
    for (const auto& item : *json) {
        MinerType type;
        if (item.is_null()) {
            types.push_back(type);
            continue;
        }
        if (!item.is_object()) {
            return common::fail("json: cannot unmarshal " + std::string(item.type_name()) +
                                " into MinerType");
        }
        for (auto status : {read(item, "id", type.ID), read(item, "title", type.Title),
                            read(item, "code", type.Code)}) {
            if (!status) {
                return std::unexpected(status.error());
            }
        }
        types.push_back(std::move(type));
    }
    return types;
}

}  // namespace transport
