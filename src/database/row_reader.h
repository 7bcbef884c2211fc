#pragma once

// Reads the columns of the current row of a statement into record fields with the store's
// conversion rules: NULL is never read into a text, number or flag; a flag is 0 or 1; a number
// stored as text is read when the whole text is a number. The first failing column ends the
// reading and names the column in the error, e.g.
//   sql: Scan error on column index 8, name "tokenkey": converting NULL to string is unsupported

#include <cstdint>
#include <optional>
#include <string>

#include "common/error.h"

namespace SQLite {
class Statement;
}

namespace database {

class RowReader {
  public:
    explicit RowReader(SQLite::Statement& statement) : statement_(statement) {}

    RowReader& text(int index, std::string& out);
    RowReader& integer(int index, std::int64_t& out);
    RowReader& integer(int index, int& out);
    RowReader& flag(int index, bool& out);

    common::Status status() const;

  private:
    bool failed() const { return error_.has_value(); }
    void fail(int index, const std::string& cause);

    SQLite::Statement& statement_;
    std::optional<common::Error> error_;
};

}  // namespace database
