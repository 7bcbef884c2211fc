/*
 * Parses a JSON body once and hands out typed views of it. Each view, nested ones included, points
 * into the reader's document and writes to the reader's one error slot, so views must not outlive
 * the reader. Getters answer a missing or mistyped field with an empty value; type errors
 * therefore show up only after the fields have been read.
 */
#include "server/request_body.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "logger/line_safety.h"

namespace server {
namespace {

bool equalFold(std::string_view a, std::string_view b) {
    // Keys of different length compare unequal. The casts matter because tolower is undefined for
    // negative char values.
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// The error may quote the body (a parser's "last read" token): it is cut before any log line
// can carry it.
void keepFirst(std::optional<common::Error>& slot, std::string message) {
    if (!slot) {
        slot = common::Error{logger::cutRequestText(message)};
    }
}

}  // namespace

BodyReader::BodyReader(std::string_view body) {
    try {
        document_ = Json::parse(body);
    } catch (const Json::exception& e) {  // not JSON, or a number out of range ("1e400")
        // root_ok_ stays false, so root() gives a view without fields.
        keepFirst(*error_, e.what());
        return;
    }
    if (document_.is_object()) {
        // A body of null leaves root_ok_ false as well but records no error: it reads like an
        // object with no fields.
        root_ok_ = true;
    } else if (!document_.is_null()) {
        keepFirst(*error_, std::string("cannot decode a JSON ") + document_.type_name() +
                               " into the request");
    }
}

const Json* BodyReader::Object::member(std::string_view field) const {
    if (value_ == nullptr) {
        return nullptr;
    }
    const Json* found = nullptr;
    for (const auto& [key, value] : value_->items()) {
        // The search goes on after a match, so {"Name":"a","name":"b"} yields "b".
        if (equalFold(key, field)) {
            found = &value;
        }
    }
    // A null counts as absent, even when an earlier spelling of the key had a value.
    return found == nullptr || found->is_null() ? nullptr : found;
}

void BodyReader::Object::mismatch(std::string_view field, const Json& value,
                                  std::string_view wanted) const {
    keepFirst(*error_, "cannot decode a JSON " + std::string(value.type_name()) + " into \"" +
                           std::string(field) + "\" (" + std::string(wanted) + ")");
}

bool BodyReader::Object::has(std::string_view field) const {
    // True for a value of any type but null; a wrong type is recorded only when a getter reads it.
    return member(field) != nullptr;
}

std::string BodyReader::Object::text(std::string_view field) const {
    const auto* value = member(field);
    if (value == nullptr) {
        return {};
    }
    if (!value->is_string()) {
        mismatch(field, *value, "text");
        return {};
    }
    return value->get<std::string>();
}

std::int64_t BodyReader::Object::integer(std::string_view field) const {
    const auto* value = member(field);
    if (value == nullptr) {
        return 0;
    }
    // Unsigned numbers count as integers too, so those above INT64_MAX are turned away before the
    // conversion could change their value: 9223372036854775808 is a mismatch, and so is 1.0, which
    // is a float.
    if (value->is_number_integer() &&
        !(value->is_number_unsigned() &&
          value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
        return value->get<std::int64_t>();
    }
    mismatch(field, *value, "integer");
    return 0;
}

bool BodyReader::Object::boolean(std::string_view field) const {
    const auto* value = member(field);
    if (value == nullptr) {
        return false;
    }
    if (!value->is_boolean()) {
        mismatch(field, *value, "boolean");
        return false;
    }
    return value->get<bool>();
}

BodyReader::Object BodyReader::Object::object(std::string_view field) const {
    const auto* value = member(field);
    if (value != nullptr && !value->is_object()) {
        mismatch(field, *value, "object");
        value = nullptr;
    }
    // The view may hold null, which lets callers chain reads without checking each level.
    return Object(value, error_);
}

std::vector<BodyReader::Object> BodyReader::Object::objects(std::string_view field) const {
    std::vector<Object> out;
    const auto* value = member(field);
    if (value == nullptr) {
        return out;
    }
    if (!value->is_array()) {
        mismatch(field, *value, "list");
        return out;
    }
    for (const auto& element : *value) {
        // Null and mistyped elements still get an empty view, so positions in the result match
        // those in the list.
        if (element.is_object() || element.is_null()) {
            out.push_back(Object(element.is_object() ? &element : nullptr, error_));
        } else {
            mismatch(field, element, "list of objects");
            out.push_back(Object(nullptr, error_));
        }
    }
    return out;
}

}  // namespace server
