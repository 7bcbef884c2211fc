#include "scanner/arp_lookup.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include "common/go_format.h"
#include "logger/stdout.h"
#include "scanner/mac_formats.h"

namespace scanner {
namespace {

const std::regex& macPattern() {
    static const std::regex pattern(
        "[0-9a-fA-F]{1,2}:[0-9a-fA-F]{1,2}:[0-9a-fA-F]{1,2}:[0-9a-fA-F]{1,2}:[0-9a-fA-F]{1,2}:"
        "[0-9a-fA-F]{1,2}");
    return pattern;
}

const std::regex& addressPattern() {
    static const std::regex pattern(R"(\d+\.\d+\.\d+\.\d+)");
    return pattern;
}

common::Result<std::string> runTableQuery(std::string_view subject,
                                          const ArpCommandFactory& factory) {
    auto command = factory(subject);
    if (!command) {
        return std::unexpected(command.error());
    }
    auto output = (*command)();
    if (output) {
        logger::Println("outputString:", *output);
    }
    return output;
}

std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    for (;;) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            return lines;
        }
        text.remove_prefix(end + 1);
    }
}

bool isMACCharacter(char c) {
    return c == ':' || std::isxdigit(static_cast<unsigned char>(c));
}

// Short forms are prefixes and suffixes of other MACs' forms (0:1c:42:a:b:c lies inside
// 10:1c:42:a:b:c1), so a form only counts where it stands as a whole MAC on the line.
bool showsMAC(std::string_view line, std::string_view form) {
    for (auto at = line.find(form); at != std::string_view::npos; at = line.find(form, at + 1)) {
        const auto end = at + form.size();
        const bool startsClean = at == 0 || !isMACCharacter(line[at - 1]);
        const bool endsClean = end == line.size() || !isMACCharacter(line[end]);
        if (startsClean && endsClean) {
            return true;
        }
    }
    return false;
}

common::Result<std::string> macOfAddress(std::string_view address, std::string_view output) {
    for (const auto line : linesOf(output)) {
        if (line.find(address) == std::string_view::npos) {
            continue;
        }
        std::string colonLine(line);
        std::ranges::replace(colonLine, '-', ':');
        std::smatch match;
        if (!std::regex_search(colonLine, match, macPattern())) {
            return common::fail("no MAC address found in arp");
        }
        return match.str();
    }
    return common::fail(common::Sprintf("MAC address not found for IP: %s", address));
}

}  // namespace

common::Result<std::string> getMacAddress(std::string_view address,
                                          const ArpCommandFactory& factory) {
    const auto output = runTableQuery(address, factory);
    if (!output) {
        return std::unexpected(output.error());
    }
    return macOfAddress(address, *output);
}

std::optional<common::Result<std::string>> getMacAddressIfFresh(std::string_view address,
                                                                const ArpCommandFactory& factory) {
    auto output = freshHostEntries(address, factory);
    if (!output) {
        return std::nullopt;
    }
    if (!*output) {
        return std::unexpected(output->error());
    }
    logger::Println("outputString:", **output);
    return macOfAddress(address, **output);
}

common::Result<std::vector<std::string>> findIPInNetwork(std::string_view mac,
                                                         const ArpCommandFactory& factory) {
    const auto output = runTableQuery(mac, factory);
    if (!output) {
        return std::unexpected(output.error());
    }
    const auto formats = generateMACFormats(mac);
    std::vector<std::string> found;
    for (const auto line : linesOf(*output)) {
        for (const auto* form : formats.inSearchOrder()) {
            if (form->empty() || !showsMAC(line, *form)) {
                continue;
            }
            std::match_results<std::string_view::const_iterator> match;
            if (!std::regex_search(line.begin(), line.end(), match, addressPattern())) {
                return common::fail("no IP address found in arp");
            }
            if (std::ranges::find(found, match.str()) == found.end()) {
                found.push_back(match.str());
            }
        }
    }
    if (found.empty()) {
        return common::fail(common::Sprintf("IP address not found for MAC: %s", mac));
    }
    return found;
}

}  // namespace scanner
