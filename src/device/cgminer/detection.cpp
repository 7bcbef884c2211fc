// Firmware detection: the probes of the families in the list's order (families.h), first match
// wins. The probes read through one scope, so a reply several of them look at (the "version"
// reply) is fetched once; what they read is handed to the record's first collection scope.

#include "device/cgminer/cgminer.h"
#include "device/cgminer/fixed_answers.h"

namespace cgminer {
namespace {

// The probes in order on `scope` (a read scope of `record`); the table goes to `record`.
asio::awaitable<void> probeFirmware(Cgminer& record, Cgminer& scope) {
    for (const Family* family : families()) {
        auto probe = family->probe(scope);
        if (auto claimed = co_await std::move(probe); claimed && *claimed) {
            record.setTable(family->column());
            record.setFamily(family->name);
            if (family->claim != nullptr) {
                co_await family->claim(record, scope);
            }
            co_return;
        }
    }
    auto table = families().back()->column();
    table.internalGetDeviceType = &getDeviceTypeForUnknown;
    record.setTable(table);
}

}  // namespace

asio::awaitable<void> setupFuncsByDeviceType(Cgminer& record) {
    record.setTable(families().back()->column());
    record.setFamily(families().back()->name);
    const auto scope = record.readScope();
    Cgminer& miner = *scope;
    co_await probeFirmware(record, miner);
    record.keepDetectionReplies(miner.memo());
}

}  // namespace cgminer
