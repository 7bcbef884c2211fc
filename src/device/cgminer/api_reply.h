#pragma once

// Miner-API replies as a collection reads them: each decoded into a tree that lives in one arena
// of its own (a few allocations per reply, whatever its size), shared read-only by the readings
// of a scope and freed at once with it.
//
// The decoding reads the text once: the parse counts the reply's shape as it goes and stops at
// the bounds of reply_decode.h. What the miner sent is taken as it is when it needs no repair
// (nearly always: the trailing NUL aside); otherwise it is repaired and read again. Values,
// errors and their texts are those of `decodeReply` (a differential fuzz target holds them to
// it): numbers are read exactly (correctly rounded), a member written twice keeps its last value,
// and a reply the fast path cannot read goes through `decodeReply` itself for its answer.
//
// Free of the transport's own dependencies, so that a fuzz target builds it alone.

#include <boost/json/value.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "common/error.h"

namespace cgminer {

using ReplyValue = boost::json::value;
// A decoded reply, or a value inside one (an aliasing pointer that keeps the whole reply).
using SharedReply = std::shared_ptr<const ReplyValue>;

// Repairs and decodes a miner-API reply into an object (an empty reply is an empty object).
// Errors begin with "failed to decode response: ".
common::Result<SharedReply> decodeApiReply(std::string raw);

// The same value as the nlohmann tree `decodeReply` makes of the same text, for the readers
// that take one.
nlohmann::json toJson(const ReplyValue& value);

}  // namespace cgminer
