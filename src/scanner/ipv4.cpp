#include "scanner/ipv4.h"

#include <boost/asio/ip/address_v6.hpp>
#include <charconv>

namespace scanner {

std::optional<IPv4> parseIPv4(std::string_view text) {
    IPv4 address = 0;
    for (int field = 0; field < 4; ++field) {
        if (field > 0) {
            if (text.empty() || text.front() != '.') {
                return std::nullopt;
            }
            text.remove_prefix(1);
        }
        std::size_t digits = 0;
        while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9') {
            ++digits;
        }
        if (digits == 0 || digits > 3 || (digits > 1 && text.front() == '0')) {
            return std::nullopt;
        }
        unsigned value = 0;
        std::from_chars(text.data(), text.data() + digits, value);
        if (value > 255) {
            return std::nullopt;
        }
        address = (address << 8) | value;
        text.remove_prefix(digits);
    }
    if (!text.empty()) {
        return std::nullopt;
    }
    return address;
}

std::string formatIPv4(IPv4 address) {
    std::string text;
    text.reserve(15);
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned octet = (address >> shift) & 0xFF;
        if (octet >= 100) {
            text += static_cast<char>('0' + octet / 100);
        }
        if (octet >= 10) {
            text += static_cast<char>('0' + octet / 10 % 10);
        }
        text += static_cast<char>('0' + octet % 10);
        if (shift > 0) {
            text += '.';
        }
    }
    return text;
}

bool isIPv6Text(std::string_view text) {
    if (text.find(':') == std::string_view::npos) {
        return false;
    }
    boost::system::error_code ec;
    boost::asio::ip::make_address_v6(text, ec);
    return !ec;
}

}  // namespace scanner
