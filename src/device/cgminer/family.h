#pragma once

// A firmware family as the driver core sees it. The core names no family: detection walks the
// list of families.h, a record carries each family's state without knowing its type, and a
// family reaches its own state through its entry (`Cgminer::familyState`).

#include <memory>
#include <span>
#include <string_view>

#include "common/async.h"
#include "device/cgminer/function_table.h"

namespace cgminer {

class Cgminer;

// What a family keeps on a record besides its column: its transports, bound to the record, and
// its session state. A scope of the record carries what `forScope` makes of the record's: its
// readers go through the scope's memo, its writes and session state are the record's.
class FamilyState {
  public:
    virtual ~FamilyState() = default;
    virtual std::unique_ptr<FamilyState> forScope(Cgminer& scope) const = 0;
};

struct Family {
    // The family as its folder names it.
    std::string_view name;
    // Detection: true when the miner runs the family's firmware (an error is a no), read through
    // detection's scope.
    interfaces::Task<bool> (*probe)(Cgminer& scope) = nullptr;
    // The family's operations, one per slot of the table.
    FunctionTable (*column)() = nullptr;
    // What the family adds to every new record (null: nothing).
    std::unique_ptr<FamilyState> (*attach)(Cgminer& record) = nullptr;
    // What the family does once its probe has claimed the miner and the record holds its column
    // (null: nothing more).
    asio::awaitable<void> (*claim)(Cgminer& record, Cgminer& scope) = nullptr;
};

// The families in the order detection tries them; the last is the fallback (families.h).
std::span<const Family* const> families();

}  // namespace cgminer
