#include "device/whatsminer/command_requests.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace whatsminer {
namespace {

using Json = nlohmann::json;

common::Error refused(std::string_view operation, const std::string& what) {
    return {std::string(operation) + " error: " + what};
}

common::Result<std::string> textAt(const Json& object, const char* key, const std::string& path,
                                   std::string_view operation) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_string()) {
        return std::unexpected(refused(operation, path + " not found or not a string"));
    }
    return object[key].get<std::string>();
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// A whole number given as a number or as a text.
std::optional<std::int64_t> wholeNumber(const Json& value) {
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isfinite(number) && number == std::floor(number) && std::abs(number) < 1e15) {
            return static_cast<std::int64_t>(number);
        }
        return std::nullopt;
    }
    if (value.is_string()) {
        const auto text = trimmed(value.get<std::string>());
        std::int64_t number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error == std::errc() && end == text.data() + text.size() && !text.empty()) {
            return number;
        }
    }
    return std::nullopt;
}

// A control character (a line feed, a NUL...) ends a line or a text in the miner's own settings
// files, so a value carrying one is never sent.
bool hasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

bool isLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// What the miner's system takes as its name: letters, digits, "-", "_" and ".", beginning with a
// letter or digit, at most 63 bytes.
bool isHostName(std::string_view text) {
    if (text.empty() || text.size() > 63 || !isLetterOrDigit(text.front())) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return isLetterOrDigit(c) || c == '-' || c == '_' || c == '.';
    });
}

}  // namespace

bool isDottedIPv4(std::string_view text) {
    int parts = 0;
    while (true) {
        const auto dot = text.find('.');
        const auto part = text.substr(0, dot);
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        int value = 0;
        std::from_chars(part.data(), part.data() + part.size(), value);
        if (value > 255 || (part.size() > 1 && part.front() == '0')) {
            return false;
        }
        ++parts;
        if (dot == std::string_view::npos) {
            break;
        }
        text.remove_prefix(dot + 1);
    }
    return parts == 4;
}

common::Result<std::vector<PoolSetting>> poolsRequest(const interfaces::Table& config,
                                                      std::string_view operation) {
    if (!config.is_object() || !config.contains("pools") || !config["pools"].is_array() ||
        config["pools"].empty()) {
        return std::unexpected(refused(operation, "pools must be a list of one to three pools"));
    }
    const auto& list = config["pools"];
    if (list.size() > kMaxPools) {
        return std::unexpected(refused(
            operation, "the miner takes at most 3 pools, not " + std::to_string(list.size())));
    }
    std::vector<PoolSetting> pools;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto path = "pools[" + std::to_string(i) + "]";
        if (!list[i].is_object()) {
            return std::unexpected(refused(operation, path + " is not an object"));
        }
        PoolSetting pool;
        for (auto [key, field] : {std::pair{"url", &pool.url}, std::pair{"user", &pool.user},
                                  std::pair{"pass", &pool.pass}}) {
            auto value = textAt(list[i], key, path + "." + key, operation);
            if (!value) {
                return std::unexpected(value.error());
            }
            if (hasControlCharacter(*value)) {
                return std::unexpected(
                    refused(operation, path + "." + key + " holds a control character"));
            }
            *field = std::move(*value);
        }
        pools.push_back(std::move(pool));
    }
    return pools;
}

common::Result<NetworkSetting> networkRequest(const interfaces::Table& config,
                                              std::string_view operation) {
    const auto protocol =
        config.is_object() && config.contains("protocol") && config["protocol"].is_string()
            ? config["protocol"].get<std::string>()
            : std::string();
    NetworkSetting setting;
    if (config.is_object() && config.contains("hostname") && config["hostname"].is_string() &&
        !config["hostname"].get<std::string>().empty()) {
        setting.hostname = config["hostname"].get<std::string>();
    }
    if (protocol == "dhcp") {
        return setting;
    }
    if (protocol != "static") {
        return std::unexpected(refused(operation, "invalid protocol"));
    }
    // A static address is sent with the host name.
    if (setting.hostname && !isHostName(*setting.hostname)) {
        return std::unexpected(
            refused(operation,
                    "hostname is not a host name (letters, digits, -, _ and ., at most 63 bytes)"));
    }
    setting.dhcp = false;
    for (auto [key, field] : {std::pair{"ip", &setting.ip}, std::pair{"mask", &setting.mask},
                              std::pair{"gateway", &setting.gateway}}) {
        auto value = textAt(config, key, key, operation);
        if (!value) {
            return std::unexpected(value.error());
        }
        if (!isDottedIPv4(trimmed(*value))) {
            return std::unexpected(refused(
                operation, std::string(key) + " \"" + *value + "\" is not a dotted IPv4 address"));
        }
        *field = trimmed(*value);
    }
    auto servers = textAt(config, "dnsservers", "dnsservers", operation);
    if (!servers) {
        return std::unexpected(servers.error());
    }
    std::string_view rest = *servers;
    while (true) {
        const auto comma = rest.find(',');
        const auto server = trimmed(rest.substr(0, comma));
        if (!isDottedIPv4(server)) {
            return std::unexpected(
                refused(operation,
                        "dnsservers \"" + *servers + "\" is not a list of dotted IPv4 addresses"));
        }
        setting.dns.push_back(server);
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    return setting;
}

common::Result<PasswordChange> passwordRequest(const interfaces::Table& config,
                                               std::string_view operation) {
    auto current = textAt(config, "current", "current", operation);
    if (!current) {
        return std::unexpected(current.error());
    }
    auto next = textAt(config, "new", "new", operation);
    if (!next) {
        return std::unexpected(next.error());
    }
    if (config.contains("confirm")) {
        auto confirm = textAt(config, "confirm", "confirm", operation);
        if (!confirm) {
            return std::unexpected(confirm.error());
        }
        if (*confirm != *next) {
            return std::unexpected(refused(operation, "confirm differs from new"));
        }
    }
    if (next->empty() || next->size() > kMaxPasswordBytes) {
        return std::unexpected(refused(operation, "the new password must be 1 to 8 bytes long"));
    }
    const bool allowed = std::all_of(next->begin(), next->end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
    if (!allowed) {
        return std::unexpected(
            refused(operation, "the new password may hold only letters, digits and _"));
    }
    return PasswordChange{std::move(*current), std::move(*next)};
}

common::Result<TuningChange> tuningRequest(const interfaces::Table& config,
                                           std::string_view operation) {
    const char* given = nullptr;
    int count = 0;
    for (const char* key : {"power_mode", "power_limit", "percent"}) {
        if (config.is_object() && config.contains(key)) {
            given = key;
            ++count;
        }
    }
    if (count == 0) {
        return std::unexpected(refused(operation, "power_mode, power_limit or percent not found"));
    }
    if (count > 1) {
        return std::unexpected(
            refused(operation, "give only one of power_mode, power_limit and percent"));
    }
    const auto& value = config[given];
    TuningChange change;
    if (std::string_view(given) == "power_mode") {
        const auto mode = value.is_string() ? value.get<std::string>() : std::string();
        if (mode != "low" && mode != "normal" && mode != "high") {
            return std::unexpected(refused(operation, "power_mode must be low, normal or high"));
        }
        change.powerMode = mode;
        return change;
    }
    const auto number = wholeNumber(value);
    if (std::string_view(given) == "power_limit") {
        if (!number || *number < 1 || *number > 99999) {
            return std::unexpected(
                refused(operation, "power_limit must be a whole number of watts from 1 to 99999"));
        }
        change.kind = TuningChange::Kind::PowerLimit;
    } else {
        if (!number || *number < 0 || *number > 100) {
            return std::unexpected(
                refused(operation, "percent must be a whole number from 0 to 100"));
        }
        change.kind = TuningChange::Kind::Percent;
    }
    change.value = *number;
    return change;
}

}  // namespace whatsminer
