#pragma once

// The addresses of a scan request, one at a time, in the request's order, without listing them
// first: a /16 costs a few numbers instead of 65,536 texts. An address named again by a later
// item is skipped (the first occurrence counts), as are items the expansion refuses.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "scanner/ip_range.h"

namespace scanner {

class AddressCursor {
  public:
    // Refused items are reported on standard output now, one line each, as the expansion
    // reports them; a range or block over `maxAddressesPerItem` is refused.
    AddressCursor(std::span<const IPRangeFormat> items, std::size_t maxAddressesPerItem);

    // The next address not produced before; nothing at the end.
    std::optional<std::string> next();
    // How many addresses the accepted items name, duplicates included.
    std::uint64_t named() const { return named_; }

  private:
    // One accepted item: a run of addresses, or a text that is not an IPv4 address (a host
    // name), probed unchanged.
    struct Part {
        AddressBlock block;
        std::optional<std::string> text;
    };
    bool seenBefore(IPv4 address) const;
    void cover(const Part& part);

    std::vector<Part> parts_;
    std::uint64_t named_ = 0;
    std::size_t part_ = 0;
    std::uint64_t offset_ = 0;
    // The addresses of the parts before the current one, as disjoint runs: first → last.
    std::map<IPv4, IPv4> covered_;
    std::set<std::string> texts_;
};

}  // namespace scanner
