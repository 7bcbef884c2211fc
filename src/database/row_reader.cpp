#include "database/row_reader.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <charconv>
#include <limits>

#include "common/go_format.h"

namespace database {
namespace {

std::string sourceType(int sqliteType) {
    switch (sqliteType) {
        case SQLITE_INTEGER:
            return "int64";
        case SQLITE_FLOAT:
            return "float64";
        case SQLITE_BLOB:
            return "[]uint8";
        default:
            return "string";
    }
}

std::optional<std::int64_t> wholeNumber(const std::string& text) {
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

void RowReader::fail(int index, const std::string& cause) {
    error_ = common::Error{common::Sprintf("sql: Scan error on column index %d, name %q: %s", index,
                                           statement_.getColumnName(index), cause)};
}

RowReader& RowReader::text(int index, std::string& out) {
    if (failed()) {
        return *this;
    }
    const auto column = statement_.getColumn(index);
    if (column.isNull()) {
        fail(index, "converting NULL to string is unsupported");
    } else {
        out = column.getString();
    }
    return *this;
}

RowReader& RowReader::integer(int index, std::int64_t& out) {
    if (failed()) {
        return *this;
    }
    const auto column = statement_.getColumn(index);
    if (column.isNull()) {
        fail(index, "converting NULL to int64 is unsupported");
    } else if (column.getType() == SQLITE_INTEGER) {
        out = column.getInt64();
    } else if (const auto value = wholeNumber(column.getString())) {
        out = *value;
    } else {
        fail(index,
             common::Sprintf("converting driver.Value type %s (%q) to a int64: invalid syntax",
                             sourceType(column.getType()), column.getString()));
    }
    return *this;
}

RowReader& RowReader::integer(int index, int& out) {
    std::int64_t wide = 0;
    if (failed()) {
        return *this;
    }
    if (statement_.getColumn(index).isNull()) {
        fail(index, "converting NULL to int is unsupported");
        return *this;
    }
    integer(index, wide);
    if (failed()) {
        return *this;
    }
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
        fail(index, common::Sprintf("converting driver.Value type int64 (\"%d\") to a int: value "
                                    "out of range",
                                    wide));
    } else {
        out = static_cast<int>(wide);
    }
    return *this;
}

RowReader& RowReader::flag(int index, bool& out) {
    if (failed()) {
        return *this;
    }
    const auto column = statement_.getColumn(index);
    if (column.isNull()) {
        fail(index, "converting NULL to bool is unsupported");
        return *this;
    }
    if (column.getType() == SQLITE_INTEGER) {
        const auto value = column.getInt64();
        if (value == 0 || value == 1) {
            out = value == 1;
        } else {
            fail(index, common::Sprintf("sql/driver: couldn't convert %d into type bool", value));
        }
        return *this;
    }
    const auto text = column.getString();
    for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) {
        if (text == yes) {
            out = true;
            return *this;
        }
    }
    for (const char* no : {"0", "f", "F", "FALSE", "false", "False"}) {
        if (text == no) {
            out = false;
            return *this;
        }
    }
    fail(index, common::Sprintf("sql/driver: couldn't convert %q into type bool", text));
    return *this;
}

common::Status RowReader::status() const {
    if (error_) {
        return std::unexpected(*error_);
    }
    return {};
}

}  // namespace database
