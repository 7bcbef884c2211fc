#include "device/cgminer/braiins/braiins_rest_decoders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "device/cgminer/braiins/braiins_decoders.h"
#include "device/cgminer/reply_values.h"

namespace cgminer::braiins {
namespace {

using cgminer::memberAt;

std::optional<double> numberAt(const Json& data, std::initializer_list<std::string_view> path) {
    const Json* found = memberAt(data, path);
    if (found == nullptr || !found->is_number()) {
        return std::nullopt;
    }
    return found->get<double>();
}

double numberOrZero(const Json& data, std::initializer_list<std::string_view> path) {
    return numberAt(data, path).value_or(0);
}

std::optional<std::string> textAt(const Json& data, std::initializer_list<std::string_view> path) {
    const Json* found = memberAt(data, path);
    if (found == nullptr || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

const Json* listAt(const Json& data, std::string_view key) {
    const Json* found = memberAt(data, {key});
    return found != nullptr && found->is_array() ? found : nullptr;
}

common::Error notFound(std::string_view member) {
    return common::Error{std::string(member) + " not found"};
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// "YY.MM" or "YY.MM.P", each part digits only.
std::optional<Release> releaseIn(std::string_view part) {
    const auto dot = part.find('.');
    if (dot != 2 || part.size() < 5 || !isDigit(part[0]) || !isDigit(part[1]) ||
        !isDigit(part[3]) || !isDigit(part[4])) {
        return std::nullopt;
    }
    const auto rest = part.substr(5);
    if (!rest.empty() && (rest[0] != '.' || rest.size() < 2 ||
                          !std::all_of(rest.begin() + 1, rest.end(), isDigit))) {
        return std::nullopt;
    }
    return Release{(part[0] - '0') * 10 + (part[1] - '0'), (part[3] - '0') * 10 + (part[4] - '0')};
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        out += (i == 0 ? "" : std::string(separator)) + texts[i];
    }
    return out;
}

// The host of a pool URL: "stratum+tcp://pool.example:3333/x" gives "pool.example".
std::string hostOf(const std::string& url) {
    const auto scheme = url.find("://");
    const auto start = scheme == std::string::npos ? 0 : scheme + 3;
    const auto end = url.find_first_of(":/", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A number as the firmware's own pages print it: whole numbers without a fraction.
std::string numberText(double value) {
    char text[32];
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 1e15) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    } else {
        std::snprintf(text, sizeof text, "%g", value);
    }
    return text;
}

std::string tunerStateName(std::int64_t state) {
    switch (state) {
        case 1:
            return "Disabled";
        case 2:
            return "Stable";
        case 3:
            return "Tuning";
        case 4:
            return "Error";
        case 5:
            return "Continuous tuning";
        case 6:
            return "Preheating";
        default:
            return "Tuner state " + std::to_string(state);
    }
}

}  // namespace

std::optional<Release> releaseOf(std::string_view version) {
    std::size_t start = 0;
    while (start <= version.size()) {
        const auto dash = version.find('-', start);
        const auto part =
            version.substr(start, dash == std::string_view::npos ? dash : dash - start);
        if (auto release = releaseIn(part)) {
            return release;
        }
        if (dash == std::string_view::npos) {
            break;
        }
        start = dash + 1;
    }
    return std::nullopt;
}

std::string graphqlVersionOf(const Json& data) {
    return textAt(data, {"bos", "info", "version", "full"}).value_or("");
}

std::string refusalText(const Json* decoded, std::string_view body) {
    if (decoded != nullptr) {
        if (auto message = textAt(*decoded, {"message"}); message && !message->empty()) {
            return *message;
        }
        if (decoded->is_string()) {
            return decoded->get<std::string>();
        }
        if (!decoded->is_discarded() && !decoded->is_null()) {
            return {};
        }
    }
    const auto first = body.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || body[first] == '<') {
        return {};  // nothing, or an HTML error page
    }
    const auto line = body.substr(first, body.find_first_of("\r\n", first) - first);
    constexpr std::size_t kLongest = 200;
    return std::string(line.substr(0, kLongest));
}

LoginAnswer loginAnswerFrom(long status, const Json* decoded, std::string_view body,
                            std::string_view url) {
    LoginAnswer answer;
    const bool object = decoded != nullptr && decoded->is_object();
    if (status / 100 == 2) {
        if (auto token = object ? textAt(*decoded, {"token"}) : std::nullopt;
            token && !token->empty()) {
            answer.token = std::move(*token);
            answer.restAnswered = true;
            return answer;
        }
        answer.error = "Post \"" + std::string(url) + "\": the login answer holds no token";
        return answer;
    }
    // A refusal in the API's own form: a JSON answer to anything but a missing page.
    answer.restAnswered = status != 404 && status != 405 && decoded != nullptr &&
                          !decoded->is_discarded() && status / 100 == 4;
    answer.error = refusalText(decoded, body);
    if (answer.error.empty()) {
        answer.error = "Post \"" + std::string(url) + "\": status " + std::to_string(status);
    }
    return answer;
}

common::Result<std::string> modelFrom(const Json& details) {
    for (const auto member : {"miner_model", "name"}) {
        if (auto model = textAt(details, {"miner_identity", member}); model && !model->empty()) {
            return *model;
        }
    }
    return std::unexpected(notFound("miner_identity.miner_model"));
}

common::Result<std::string> macAddressFrom(const Json& details) {
    if (auto mac = textAt(details, {"mac_address"}); mac && !mac->empty()) {
        return *mac;
    }
    return std::unexpected(notFound("mac_address"));
}

common::Result<std::string> bosVersionFrom(const Json& details) {
    if (auto version = textAt(details, {"bos_version", "current"}); version && !version->empty()) {
        return *version;
    }
    return std::unexpected(notFound("bos_version.current"));
}

common::Result<double> minerUptimeSecondsFrom(const Json& details) {
    if (auto seconds = numberAt(details, {"bosminer_uptime_s"})) {
        return *seconds;
    }
    return std::unexpected(notFound("bosminer_uptime_s"));
}

common::Result<double> consumptionWattsFrom(const Json& stats) {
    if (auto watts = numberAt(stats, {"power_stats", "approximated_consumption", "watt"})) {
        return *watts;
    }
    return std::unexpected(notFound("power_stats.approximated_consumption"));
}

common::Result<Boards> boardsFrom(const Json& hashboards, double consumptionWatts) {
    const Json* list = listAt(hashboards, "hashboards");
    if (list == nullptr) {
        return std::unexpected(notFound("hashboards"));
    }
    Boards read;
    const auto boards =
        std::ranges::count_if(*list, [](const Json& entry) { return entry.is_object(); });
    const auto share = boards == 0 ? 0 : consumptionWatts / static_cast<double>(boards);
    for (std::size_t position = 0; position < list->size(); ++position) {
        const Json& entry = (*list)[position];
        if (!entry.is_object()) {
            read.warnings.push_back("hashboard " + std::to_string(position) +
                                    " is not an object; left out");
            continue;
        }
        Board board;
        board.index = truncateToInt16(static_cast<double>(read.boards.size()));
        board.rate = toFloat32(
            numberOrZero(entry, {"stats", "real_hashrate", "last_5s", "gigahash_per_second"}));
        board.voltage =
            toFloat32(std::round(numberOrZero(entry, {"current_voltage", "volt"}) * 1000) / 10);
        board.frequency = toFloat32(numberOrZero(entry, {"current_frequency", "hertz"}) / 1e6);
        board.consumption = toFloat32(share);
        board.hwErrors = truncateToInt64(
            numberOrZero(entry, {"stats", "error_hashrate", "megahash_per_second"}));
        board.tempBoard = truncateToInt16(numberOrZero(entry, {"board_temp", "degree_c"}));
        board.tempChip =
            truncateToInt16(numberOrZero(entry, {"highest_chip_temp", "temperature", "degree_c"}));
        board.chips = truncateToInt64(numberOrZero(entry, {"chips_count"}));
        if (board.chips < 0 || board.chips > kMostChips) {
            read.warnings.push_back("hashboard " + std::to_string(position) + " reports " +
                                    std::to_string(board.chips) + " chips; left at 0");
            board.chips = 0;
        }
        read.boards.push_back(board);
    }
    return read;
}

ChipRows chipRatesFrom(const std::vector<Board>& boards) {
    ChipRows rows;
    for (const auto& board : boards) {
        if (board.chips > 0) {
            rows.emplace_back(static_cast<std::size_t>(board.chips),
                              truncateToInt64(board.rate / static_cast<double>(board.chips)));
        }
    }
    return rows;
}

ChipRows chipTemperaturesFrom(const std::vector<Board>& boards) {
    ChipRows rows;
    for (const auto& board : boards) {
        if (board.chips > 0) {
            rows.emplace_back(static_cast<std::size_t>(board.chips), board.tempChip);
        }
    }
    return rows;
}

common::Result<Fans> fansFrom(const Json& cooling) {
    const Json* list = listAt(cooling, "fans");
    if (list == nullptr) {
        return std::unexpected(notFound("fans"));
    }
    Fans read;
    for (std::size_t position = 0; position < list->size(); ++position) {
        auto rpm = numberAt((*list)[position], {"rpm"});
        if (!rpm) {
            read.warnings.push_back("fan " + std::to_string(position) + " has no rpm; left out");
            continue;
        }
        read.rpms.push_back(truncateToInt64(*rpm));
    }
    return read;
}

common::Result<bool> liquidCoolingFrom(const Json& configuration) {
    if (!configuration.is_object()) {
        return common::fail("the miner configuration is not an object");
    }
    const Json* mode = memberAt(configuration, {"temperature"});
    return mode != nullptr && mode->is_object() &&
           (mode->contains("immersion") || mode->contains("hydro"));
}

common::Result<Pools> poolsFrom(const Json& groups) {
    if (!groups.is_array()) {
        return common::fail("pools: the answer is not a list of pool groups");
    }
    Pools read;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const Json* pools = listAt(groups[g], "pools");
        if (pools == nullptr) {
            read.warnings.push_back("pool group " + std::to_string(g) + " has no pools list");
            continue;
        }
        for (const auto& entry : *pools) {
            if (!entry.is_object()) {
                read.warnings.push_back("a pool of group " + std::to_string(g) +
                                        " is not an object; left out");
                continue;
            }
            Pool pool;
            pool.url = textAt(entry, {"url"}).value_or("");
            pool.user = textAt(entry, {"user"}).value_or("");
            pool.stratumUrl = hostOf(pool.url);
            pool.accepted = truncateToInt64(numberOrZero(entry, {"stats", "accepted_shares"}));
            pool.rejected = truncateToInt64(numberOrZero(entry, {"stats", "rejected_shares"}));
            pool.diff = formatF(numberOrZero(entry, {"stats", "last_difficulty"}));
            pool.acceptedDiff = formatF(0);
            pool.rejectedDiff = formatF(0);
            pool.priority = static_cast<std::int64_t>(read.pools.size());
            const auto flag = [&](const char* key) {
                const Json* value = memberAt(entry, {key});
                return value != nullptr && value->is_boolean() && value->get<bool>();
            };
            pool.status = !flag("enabled") ? "Disabled" : flag("alive") ? "Alive" : "Dead";
            read.pools.push_back(std::move(pool));
        }
    }
    return read;
}

std::string firstGroupNameFrom(const Json& groups) {
    if (!groups.is_array() || groups.empty()) {
        return {};
    }
    return textAt(groups.front(), {"name"}).value_or("");
}

common::Result<Network> networkFrom(const Json& network, const std::string& host) {
    if (!network.is_object()) {
        return common::fail("network: the answer is not an object");
    }
    Network read;
    read.hostname = textAt(network, {"hostname"}).value_or("");
    read.dhcp = numberOrZero(network, {"protocol"}) == 1;
    const Json* networks = listAt(network, "networks");
    const Json* first = networks != nullptr && !networks->empty() ? &networks->front() : nullptr;
    read.address = first != nullptr ? textAt(*first, {"address"}).value_or("") : "";
    if (read.address.empty()) {
        read.address = host;
    }
    read.netmask = first != nullptr ? textAt(*first, {"netmask"}).value_or("") : "";
    read.gateway = textAt(network, {"default_gateway"}).value_or("");
    std::vector<std::string> dns;
    if (const Json* servers = listAt(network, "dns_servers")) {
        for (const auto& server : *servers) {
            if (server.is_string()) {
                dns.push_back(server.get<std::string>());
            }
        }
    }
    read.dnsServers = joined(dns, ",");
    return read;
}

common::Result<std::vector<std::string>> errorCodesFrom(const Json& errors) {
    const Json* list = listAt(errors, "errors");
    if (list == nullptr) {
        return std::unexpected(notFound("errors"));
    }
    std::vector<std::string> codes;
    for (const auto& entry : *list) {
        const Json* entryCodes = listAt(entry, "error_codes");
        if (entryCodes == nullptr) {
            continue;
        }
        for (const auto& code : *entryCodes) {
            if (auto text = code.is_string() ? std::optional(code.get<std::string>())
                                             : textAt(code, {"code"})) {
                codes.push_back(std::move(*text));
            }
        }
    }
    return codes;
}

common::Result<bool> locateFrom(const Json& answer) {
    if (!answer.is_boolean()) {
        return common::fail("actions/locate: the answer is not true or false");
    }
    return answer.get<bool>();
}

common::Result<std::string> profileFrom(const Json& tunerState) {
    auto state = numberAt(tunerState, {"overall_tuner_state"});
    if (!state) {
        return std::unexpected(notFound("overall_tuner_state"));
    }
    std::string text = tunerStateName(truncateToInt64(*state));
    if (auto watts = numberAt(tunerState,
                              {"mode_state", "powertargetmodestate", "current_target", "watt"})) {
        text += ", power target " + numberText(*watts) + " W";
    } else if (auto terahash = numberAt(tunerState, {"mode_state", "hashratetargetmodestate",
                                                     "current_target", "terahash_per_second"})) {
        text += ", hashrate target " + numberText(*terahash) + " TH/s";
    }
    nlohmann::ordered_json profile;
    profile["Braiins"]["ProfileData"] = text;
    return profile.dump(-1, ' ', false, Json::error_handler_t::replace);
}

common::Result<std::vector<NewPool>> requestedPoolsFrom(const Json& config) {
    const Json* pools = memberAt(config, {"pools"});
    if (pools == nullptr || !pools->is_array() || pools->empty()) {
        return common::fail("invalid or missing pools configuration");
    }
    std::vector<NewPool> wanted;
    for (const auto& entry : *pools) {
        auto url = textAt(entry, {"url"});
        auto user = textAt(entry, {"user"});
        auto pass = textAt(entry, {"pass"});
        if (!url || !user || !pass) {
            return common::fail("invalid pool configuration format");
        }
        wanted.push_back({std::move(*url), std::move(*user), std::move(*pass)});
    }
    return wanted;
}

common::Result<std::string> requestedPasswordFrom(const Json& config) {
    if (auto password = textAt(config, {"new"})) {
        return *password;
    }
    return common::fail("newPassword not found in config");
}

Json loginBody(const std::string& username, const std::string& password) {
    return Json{{"username", username}, {"password", password}};
}

Json poolGroupsBody(const std::string& groupName, const std::vector<NewPool>& pools) {
    Json list = Json::array();
    for (const auto& pool : pools) {
        list.push_back({{"url", pool.url}, {"user", pool.user}, {"password", pool.password}});
    }
    return Json::array({{{"name", groupName},
                         {"pools", std::move(list)},
                         {"load_balance_strategy", {{"quota", {{"value", 1}}}}}}});
}

Json powerTargetBody(std::int64_t watts) {
    return Json{{"watt", watts}};
}

Json passwordBody(const std::string& password) {
    return Json{{"password", password}};
}

}  // namespace cgminer::braiins
