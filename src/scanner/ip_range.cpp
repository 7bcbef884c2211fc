#include "scanner/ip_range.h"

#include <algorithm>
#include <charconv>

#include "common/go_format.h"
#include "scanner/address_cursor.h"

namespace scanner {
namespace {

const char kCIDRFormatError[] =
    "please Input a valid CIDR in this format (192.168.1.1/24, 10.0.0.0/8)";

std::vector<std::string> listAddresses(IPv4 first, std::uint64_t count) {
    std::vector<std::string> addresses;
    addresses.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        addresses.push_back(formatIPv4(static_cast<IPv4>(first + i)));
    }
    return addresses;
}

std::optional<int> parsePrefixLength(std::string_view text) {
    int length = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (ec != std::errc{} || end != text.data() + text.size() || length < 0 || length > 32 ||
        (text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    return length;
}

}  // namespace

common::Result<IPv4> nextIP(std::optional<IPv4> address, std::int64_t n) {
    if (!address) {
        return common::fail("Ip = nil");
    }
    return static_cast<IPv4>(*address + static_cast<std::uint64_t>(n));
}

common::Result<AddressBlock> rangeBlock(std::string_view value) {
    const auto dash = value.find('-');
    if (dash == std::string_view::npos || value.find('-', dash + 1) != std::string_view::npos) {
        return common::fail(common::Sprintf("wrong ipRange %s", value));
    }
    const auto firstText = value.substr(0, dash);
    const auto lastText = value.substr(dash + 1);
    if (isIPv6Text(firstText) || isIPv6Text(lastText)) {
        return common::fail(common::Sprintf("IPv6 is not supported: %s", value));
    }
    const auto last = parseIPv4(lastText);
    const auto afterLast = nextIP(last, 1);
    if (!afterLast) {
        return std::unexpected(afterLast.error());
    }
    const auto first = parseIPv4(firstText);
    if (!first) {
        return common::fail(common::Sprintf("invalid IP range: %s", value));
    }
    // A range that ends one address before it starts is empty; any other reversed range would
    // run through the whole address space before meeting its end.
    if (*first > *last && *first != *afterLast) {
        return common::fail(common::Sprintf("reversed ipRange %s", value));
    }
    return AddressBlock{*first, *first > *last ? 0 : std::uint64_t{*last} - *first + 1};
}

common::Result<AddressBlock> cidrBlock(std::string_view value) {
    const auto slash = value.find('/');
    if (slash == std::string_view::npos) {
        return common::fail(kCIDRFormatError);
    }
    if (isIPv6Text(value.substr(0, slash))) {
        return common::fail(common::Sprintf("IPv6 is not supported: %s", value));
    }
    const auto address = parseIPv4(value.substr(0, slash));
    const auto prefix = parsePrefixLength(value.substr(slash + 1));
    if (!address || !prefix) {
        return common::fail(kCIDRFormatError);
    }
    const IPv4 mask = *prefix == 0 ? 0 : ~IPv4{0} << (32 - *prefix);
    return AddressBlock{*address & mask, std::uint64_t{1} << (32 - *prefix)};
}

common::Result<std::vector<std::string>> rangeIPGetter(std::string_view value,
                                                       std::size_t maxAddresses) {
    const auto block = rangeBlock(value);
    if (!block) {
        return std::unexpected(block.error());
    }
    if (block->count > maxAddresses) {
        return common::fail(common::Sprintf("ipRange %s has %d addresses, the limit is %d", value,
                                            block->count, maxAddresses));
    }
    return listAddresses(block->first, block->count);
}

common::Result<std::vector<std::string>> cdirgetter(std::string_view value,
                                                    std::size_t maxAddresses) {
    const auto block = cidrBlock(value);
    if (!block) {
        return std::unexpected(block.error());
    }
    if (block->count > maxAddresses) {
        return common::fail(common::Sprintf("CIDR %s has %d addresses, the limit is %d", value,
                                            block->count, maxAddresses));
    }
    return listAddresses(block->first, block->count);
}

std::uint64_t addressCount(std::span<const IPRangeFormat> items) {
    std::uint64_t total = 0;
    for (const auto& item : items) {
        if (item.Type == "ip") {
            total += isIPv6Text(item.Value) ? 0 : 1;
        } else if (item.Type == "range" || item.Type == "CIDR") {
            const auto block =
                item.Type == "range" ? rangeBlock(item.Value) : cidrBlock(item.Value);
            total += block ? block->count : 0;
        }
    }
    return total;
}

std::vector<std::string> expandAddresses(std::span<const IPRangeFormat> items,
                                         std::size_t maxAddressesPerItem) {
    AddressCursor cursor(items, maxAddressesPerItem);
    std::vector<std::string> addresses;
    while (auto address = cursor.next()) {
        addresses.push_back(std::move(*address));
    }
    return addresses;
}

void sortAddresses(std::vector<std::string>& addresses) {
    struct Keyed {
        bool isAddress;
        IPv4 number;
        std::string text;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(addresses.size());
    for (auto& text : addresses) {
        const auto number = parseIPv4(text);
        keyed.push_back({number.has_value(), number.value_or(0), std::move(text)});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.isAddress != b.isAddress) {
            return a.isAddress;
        }
        return a.isAddress ? a.number < b.number : a.text < b.text;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        addresses[i] = std::move(keyed[i].text);
    }
}

std::optional<std::string> itemProblem(const IPRangeFormat& item) {
    if (item.Type == "ip") {
        if (!parseIPv4(item.Value)) {
            return "\"" + item.Value + "\" is not an IPv4 address";
        }
        return std::nullopt;
    }
    if (item.Type == "range") {
        const auto block = rangeBlock(item.Value);
        const auto dash = item.Value.find('-');
        const bool parsed = dash != std::string::npos &&
                            parseIPv4(std::string_view(item.Value).substr(0, dash)) &&
                            parseIPv4(std::string_view(item.Value).substr(dash + 1));
        if (parsed && (!block || block->count == 0)) {
            // Not swapped: a reversed range is more often a typing error in one of its ends.
            return "the range " + item.Value +
                   " runs backwards: its first address comes after its last";
        }
        if (!block) {
            return "\"" + item.Value + "\" is not a range of two IPv4 addresses";
        }
        return std::nullopt;
    }
    if (item.Type == "CIDR") {
        if (!cidrBlock(item.Value)) {
            return "\"" + item.Value + "\" is not an IPv4 block such as 192.168.1.0/24";
        }
        return std::nullopt;
    }
    return "unknown address type \"" + item.Type + "\"";
}

}  // namespace scanner
