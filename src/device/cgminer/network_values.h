#pragma once

// The address values of a network change, checked before any family sends them: a miner takes
// them as they come, so a host name, a line feed or a separator in one of them would end up in
// its settings (or, for a LuxOS parameter or an Avalon instruction, add settings of its own).

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace cgminer {

// Four decimal numbers 0..255 separated by dots, nothing else (no blanks, no leading "+").
bool isDottedIPv4(std::string_view text);
// Dotted IPv4 addresses separated by commas, blanks around each allowed.
bool isDottedIPv4List(std::string_view text);

// Why the static settings of `config` cannot be sent: "ip", "mask" and "gateway" must be dotted
// IPv4 texts, "dnsservers" a text of such addresses separated by commas or a list of them (either
// may be empty). A member that is missing or not a text is named as such ("mask is not a string").
// Nothing when every value can be sent.
std::optional<std::string> staticNetworkProblem(const nlohmann::json& config);

}  // namespace cgminer
