#pragma once

// What a GraphQL exchange gives back: the answer's "data" object, or a failure carrying the
// message of each of the answer's "errors" (so that a caller can tell "Unauthorized access"
// from the rest). Pure functions over the HTTP status and body; nothing throws.

#include <expected>
#include <string>
#include <vector>

#include "common/error.h"
#include "device/cgminer/braiins/graphql_document.h"

namespace cgminer::graphql {

using Data = nlohmann::json;

struct Failure {
    common::Error error;
    std::vector<std::string> messages;
};

using Answer = std::expected<Data, Failure>;

// {"query":...,"variables":...} (no "variables" when there are none); fails when a text is not
// UTF-8 (without quoting it: it may be a password).
common::Result<std::string> requestBody(const Operation& operation);

// A 200 answer whose body is a JSON object without a non-empty "errors" list gives its "data"
// (an empty object when "data" is null or missing). Anything else fails; `url` names the
// endpoint in the texts.
Answer decodeAnswer(const std::string& url, long status, const std::string& body);

// The login has ended on the miner's side.
bool isUnauthorized(const Failure& failure);

inline constexpr auto kUnauthorized = "Unauthorized access";

}  // namespace cgminer::graphql
