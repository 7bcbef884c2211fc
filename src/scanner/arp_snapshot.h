#pragma once

// One reading of the host's ARP table shared by the address look-ups of every device for a
// short time. On a farm's LAN the table lists thousands of entries and a thousand devices look
// up their MAC every few seconds; a copy read within the last second serves them all. One
// look-up reads a stale table again while the others that come meanwhile wait for that read.
//
// A failed reading is shared the same way: the look-ups of that second fail alike.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/error.h"
#include "scanner/ipv4.h"

namespace scanner {

class ArpSnapshot {
  public:
    using Clock = std::chrono::steady_clock;
    // Reads the table: each entry rendered as `arp -a` prints it, keyed by its address.
    using Entries = std::unordered_map<IPv4, std::string>;
    using Reader = std::function<common::Result<Entries>()>;

    ArpSnapshot(Reader reader, Clock::duration maxAge);

    // The entries of `address` (their lines, in table order; empty when there are none) from a
    // copy younger than the maximum age; nullopt when the table must be read first. Never
    // blocks for a reading.
    std::optional<common::Result<std::string>> freshEntriesOf(IPv4 address);

    // The same, reading the table first when the copy is older, or waiting for the reading
    // another look-up has started. Blocks: call it from the blocking pool.
    common::Result<std::string> entriesOf(IPv4 address);

    // How many times the table was read.
    std::uint64_t readings() const;

  private:
    struct Table {
        Clock::time_point readAt;
        common::Result<Entries> entries;
        common::Result<std::string> entriesOf(IPv4 address) const;
    };

    Reader reader_;
    Clock::duration maxAge_;
    mutable std::mutex mutex_;
    std::condition_variable readDone_;
    std::shared_ptr<const Table> table_;
    bool reading_ = false;
    std::uint64_t readings_ = 0;
};

// The host's table (/proc/net/arp on Linux), shared by the whole process, a copy at most a
// second old.
ArpSnapshot& hostArpSnapshot();

}  // namespace scanner
