#pragma once

// Expansion of the scan request's address specifications into single IPv4 addresses.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "scanner/ipv4.h"

namespace scanner {

// One item of a scan request. Type is "ip", "range" or "CIDR", compared exactly; items of any
// other type are skipped silently. Value: one address (taken unchanged), "first-last" with both
// ends included, or an IPv4 block such as 192.168.1.0/24.
struct IPRangeFormat {
    std::string Type;
    std::string Value;
};

// A range or block larger than this is refused rather than expanded: a /16 is the largest
// farm segment anyone scans, and a bigger request is almost always a typing error.
inline constexpr std::size_t kMaxAddressesPerItem = 65536;

// The address `n` steps after `address`, wrapping modulo 2^32; no address fails with "Ip = nil".
common::Result<IPv4> nextIP(std::optional<IPv4> address, std::int64_t n);

// A run of consecutive addresses.
struct AddressBlock {
    IPv4 first = 0;
    std::uint64_t count = 0;
};

// The addresses of "first-last" and of a CIDR block, with the errors of the two getters below
// (all but the limit).
common::Result<AddressBlock> rangeBlock(std::string_view value);
common::Result<AddressBlock> cidrBlock(std::string_view value);

// How many addresses the items name, without expanding them: an item the expansion refuses
// names none, and an address named twice counts twice.
std::uint64_t addressCount(std::span<const IPRangeFormat> items);

// "first-last" to every address from first through last. Errors: "wrong ipRange <value>" (not
// exactly one "-"), "Ip = nil" (last is not an address), "invalid IP range: <value>" (first is
// not an address), "IPv6 is not supported: <value>", "reversed ipRange <value>" (first lies more
// than one address after last, which would wrap the address space; first == last + 1 gives an
// empty list) and "ipRange <value> has <n> addresses, the limit is <max>".
common::Result<std::vector<std::string>> rangeIPGetter(
    std::string_view value, std::size_t maxAddresses = kMaxAddressesPerItem);

// An IPv4 block to every address from its network address through its broadcast address.
// Errors: "please Input a valid CIDR in this format (192.168.1.1/24, 10.0.0.0/8)",
// "IPv6 is not supported: <value>" and "CIDR <value> has <n> addresses, the limit is <max>".
common::Result<std::vector<std::string>> cdirgetter(
    std::string_view value, std::size_t maxAddresses = kMaxAddressesPerItem);

// Expands the items in order, writing each refused item's error to standard output, and
// removes duplicate texts keeping the first occurrence.
std::vector<std::string> expandAddresses(std::span<const IPRangeFormat> items,
                                         std::size_t maxAddressesPerItem);

// Why an item cannot be scanned ("\"10.0.0.300\" is not an IPv4 address", "the range ... runs
// backwards ..."), or nothing: what the local API and the scan command tell before they start.
std::optional<std::string> itemProblem(const IPRangeFormat& item);

// Ascending numeric order; texts that are not IPv4 addresses (host names) follow, in text order.
void sortAddresses(std::vector<std::string>& addresses);

}  // namespace scanner
