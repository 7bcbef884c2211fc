#include "scanner/ip_range.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "common/go_format.h"
#include "logger/stdout.h"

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

common::Result<std::vector<std::string>> rangeIPGetter(std::string_view value,
                                                       std::size_t maxAddresses) {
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
    const std::uint64_t total = *first > *last ? 0 : std::uint64_t{*last} - *first + 1;
    if (total > maxAddresses) {
        return common::fail(common::Sprintf("ipRange %s has %d addresses, the limit is %d", value,
                                            total, maxAddresses));
    }
    return listAddresses(*first, total);
}

common::Result<std::vector<std::string>> cdirgetter(std::string_view value,
                                                    std::size_t maxAddresses) {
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
    const std::uint64_t total = std::uint64_t{1} << (32 - *prefix);
    if (total > maxAddresses) {
        return common::fail(common::Sprintf("CIDR %s has %d addresses, the limit is %d", value,
                                            total, maxAddresses));
    }
    const IPv4 mask = *prefix == 0 ? 0 : ~IPv4{0} << (32 - *prefix);
    return listAddresses(*address & mask, total);
}

std::vector<std::string> expandAddresses(std::span<const IPRangeFormat> items,
                                         std::size_t maxAddressesPerItem) {
    std::vector<std::string> addresses;
    auto append = [&](std::vector<std::string>&& more) {
        addresses.insert(addresses.end(), std::make_move_iterator(more.begin()),
                         std::make_move_iterator(more.end()));
    };
    for (const auto& item : items) {
        if (item.Type == "ip") {
            if (isIPv6Text(item.Value)) {
                logger::Print("ScanNetwork ",
                              common::Sprintf("IPv6 is not supported: %s", item.Value), "\n");
                continue;
            }
            addresses.push_back(item.Value);
        } else if (item.Type == "range") {
            auto expanded = rangeIPGetter(item.Value, maxAddressesPerItem);
            if (!expanded) {
                logger::Print("ScanNetwork ", expanded.error(), "\n");
                continue;
            }
            append(std::move(*expanded));
        } else if (item.Type == "CIDR") {
            auto expanded = cdirgetter(item.Value, maxAddressesPerItem);
            if (!expanded) {
                logger::Println("address: ", item.Value, " error", expanded.error());
                continue;
            }
            append(std::move(*expanded));
        }
    }

    // The views point into `unique`, whose storage is reserved up front and never moves.
    std::vector<std::string> unique;
    unique.reserve(addresses.size());
    std::unordered_set<std::string_view> seen;
    seen.reserve(addresses.size());
    for (auto& address : addresses) {
        unique.push_back(std::move(address));
        if (!seen.insert(unique.back()).second) {
            unique.pop_back();
        }
    }
    return unique;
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

}  // namespace scanner
