// The Braiins OS REST decoders of identity, release, login and refusals, and the bodies of
// the writes.

#include "device/cgminer/braiins/braiins_rest_decoders.h"

#include <algorithm>

#include "device/cgminer/braiins/braiins_rest_values.h"

namespace cgminer::braiins {
namespace {

using namespace rest_values;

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
