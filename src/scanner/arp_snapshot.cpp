#include "scanner/arp_snapshot.h"

#include <utility>

namespace scanner {

ArpSnapshot::ArpSnapshot(Reader reader, Clock::duration maxAge)
    : reader_(std::move(reader)), maxAge_(maxAge) {}

common::Result<std::string> ArpSnapshot::Table::entriesOf(IPv4 address) const {
    if (!entries) {
        return std::unexpected(entries.error());
    }
    const auto found = entries->find(address);
    return found == entries->end() ? std::string() : found->second;
}

std::optional<common::Result<std::string>> ArpSnapshot::freshEntriesOf(IPv4 address) {
    std::shared_ptr<const Table> table;
    {
        std::lock_guard lock(mutex_);
        table = table_;
    }
    if (!table || Clock::now() - table->readAt >= maxAge_) {
        return std::nullopt;
    }
    return table->entriesOf(address);
}

common::Result<std::string> ArpSnapshot::entriesOf(IPv4 address) {
    std::unique_lock lock(mutex_);
    const auto seenReadings = readings_;
    while (reading_) {
        readDone_.wait(lock);
    }
    // A reading finished while this look-up waited: its table serves, whatever its age.
    const bool fresh =
        table_ && (readings_ != seenReadings || Clock::now() - table_->readAt < maxAge_);
    if (fresh) {
        const auto table = table_;
        lock.unlock();
        return table->entriesOf(address);
    }
    reading_ = true;
    lock.unlock();
    auto table = std::make_shared<Table>();
    try {
        table->entries = reader_();
    } catch (...) {
        lock.lock();
        reading_ = false;
        lock.unlock();
        readDone_.notify_all();
        throw;
    }
    table->readAt = Clock::now();
    lock.lock();
    table_ = table;
    reading_ = false;
    ++readings_;
    lock.unlock();
    readDone_.notify_all();
    return table->entriesOf(address);
}

std::uint64_t ArpSnapshot::readings() const {
    std::lock_guard lock(mutex_);
    return readings_;
}

}  // namespace scanner
