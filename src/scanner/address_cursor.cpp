#include "scanner/address_cursor.h"

#include <algorithm>
#include <iterator>

#include "common/go_format.h"
#include "logger/stdout.h"

namespace scanner {

AddressCursor::AddressCursor(std::span<const IPRangeFormat> items,
                             std::size_t maxAddressesPerItem) {
    for (const auto& item : items) {
        if (item.Type == "ip") {
            if (isIPv6Text(item.Value)) {
                logger::Print("ScanNetwork ",
                              common::Sprintf("IPv6 is not supported: %s", item.Value), "\n");
                continue;
            }
            if (const auto address = parseIPv4(item.Value)) {
                parts_.push_back({{*address, 1}, std::nullopt});
            } else {
                parts_.push_back({{0, 1}, item.Value});
            }
        } else if (item.Type == "range") {
            auto block = rangeBlock(item.Value);
            if (block && block->count > maxAddressesPerItem) {
                block =
                    common::fail(common::Sprintf("ipRange %s has %d addresses, the limit is %d",
                                                 item.Value, block->count, maxAddressesPerItem));
            }
            if (!block) {
                logger::Print("ScanNetwork ", block.error(), "\n");
                continue;
            }
            parts_.push_back({*block, std::nullopt});
        } else if (item.Type == "CIDR") {
            auto block = cidrBlock(item.Value);
            if (block && block->count > maxAddressesPerItem) {
                block =
                    common::fail(common::Sprintf("CIDR %s has %d addresses, the limit is %d",
                                                 item.Value, block->count, maxAddressesPerItem));
            }
            if (!block) {
                logger::Println("address: ", item.Value, " error", block.error());
                continue;
            }
            parts_.push_back({*block, std::nullopt});
        }
    }
    for (const auto& part : parts_) {
        named_ += part.block.count;
    }
}

std::optional<std::string> AddressCursor::next() {
    while (part_ < parts_.size()) {
        const auto& part = parts_[part_];
        if (offset_ >= part.block.count) {
            cover(part);
            ++part_;
            offset_ = 0;
            continue;
        }
        const auto at = offset_++;
        if (part.text) {
            if (texts_.insert(*part.text).second) {
                return *part.text;
            }
            continue;
        }
        const auto address = static_cast<IPv4>(part.block.first + at);
        if (!seenBefore(address)) {
            return formatIPv4(address);
        }
    }
    return std::nullopt;
}

bool AddressCursor::seenBefore(IPv4 address) const {
    auto after = covered_.upper_bound(address);
    if (after == covered_.begin()) {
        return false;
    }
    return address <= std::prev(after)->second;
}

void AddressCursor::cover(const Part& part) {
    if (part.text || part.block.count == 0) {
        return;
    }
    auto first = part.block.first;
    auto last = static_cast<IPv4>(part.block.first + (part.block.count - 1));
    // Joins the runs that overlap or touch [first, last] into one.
    auto at = covered_.upper_bound(first);
    if (at != covered_.begin() && std::prev(at)->second >= first - (first == 0 ? 0 : 1)) {
        --at;
    }
    while (at != covered_.end() && (last == UINT32_MAX || at->first <= last + 1)) {
        first = std::min(first, at->first);
        last = std::max(last, at->second);
        at = covered_.erase(at);
    }
    covered_.emplace(first, last);
}

}  // namespace scanner
