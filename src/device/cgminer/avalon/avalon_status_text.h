#pragma once

// The bracketed status text of an Avalon ("Ver[15-194-...] SYSTEMSTATU[Work: In Work, Hash
// Board: 3] Temp[31] PS[0 1209 1187 297 3526] ...") decoded into a table of values.
//
//   NAME[value]          pieces separated by "] "; the name is kept as written
//   a value with ", " or ": "   an object: "Work: In Work, Hash Board: 3"
//   a value with blanks         a list of scalars: "0 1209 1187"
//   any other value             one scalar
//
// A scalar is an integer when its text is a whole number (525 and 525.00 alike), a
// floating-point number when it is another finite decimal number, and the text itself
// otherwise ("192.168.1.2", "0.736%", "NaN", "1e999"). Blanks just inside the brackets are
// padding. A later piece with the same name replaces an earlier one.
//
// Pure and exception-free: a text that is not of this shape (a piece without "[", a last piece
// whose bracket is never closed) gives an error naming the byte where it went wrong. Only
// standard headers here, so that the fuzz build compiles this decoder alone.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cgminer::avalon {

using StatusScalar = std::variant<std::string, std::int64_t, double>;
using StatusList = std::vector<StatusScalar>;
using StatusObject = std::map<std::string, StatusScalar, std::less<>>;
using StatusValue = std::variant<std::string, std::int64_t, double, StatusList, StatusObject>;
using StatusTable = std::map<std::string, StatusValue, std::less<>>;

struct StatusDecoding {
    StatusTable table;                 // empty when `error` is set
    std::optional<std::string> error;  // where the text stopped making sense
};

StatusDecoding avalonEncoder(std::string_view text);

// The scalar a text stands for, by the rules above.
StatusScalar statusScalar(std::string_view text);

}  // namespace cgminer::avalon
