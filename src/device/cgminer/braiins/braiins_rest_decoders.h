#pragma once

// What the Braiins OS REST API (25.07 and later, http://host/api/v1/...) answers, read into the
// values the family reports: pure functions over one decoded answer, without I/O and without
// exceptions whatever the answer holds. A reading that leaves out part of an answer hands its
// warnings back for the caller to log.
//
// Quantities come wrapped in their unit, as the firmware writes them ({"degree_c": 70.5},
// {"volt": 12.9}, {"hertz": 5e8}, {"gigahash_per_second": 1.4e5}, {"watt": 3137}); a member that
// is absent or not a number reads 0, as the GraphQL readings read theirs.

#include <compare>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace cgminer::braiins {

using Json = nlohmann::json;

// ---- Which API a miner serves: the Braiins OS release in its version text.

struct Release {
    int year = 0;
    int month = 0;
    auto operator<=>(const Release&) const = default;
};
// The first release that serves the REST API.
inline constexpr Release kFirstRestRelease{25, 7};

// The "YY.MM" part of a version text: "2025-08-06-0-3881c51d-25.07-plus" gives 25.07,
// "2025-06-25-0-45f356ea-25.05.1-plus" gives 25.05; a text without one gives nothing.
std::optional<Release> releaseOf(std::string_view version);
// `bos` -> `info` -> `version` -> `full` of a GraphQL answer's data; empty when absent.
std::string graphqlVersionOf(const Json& data);

// ---- The login (POST auth/login) and the firmware's refusals.

// How the REST API answered a login.
struct LoginAnswer {
    std::optional<std::string> token;  // the login succeeded
    // The miner answered as the REST API does (a token, or a refusal with a JSON body): the API
    // is there, whatever the password.
    bool restAnswered = false;
    std::string error;  // when there is no token
};
// `decoded` is the body read as JSON (null when it is not JSON); `url` names the endpoint in
// the texts of failures that carry no words of the firmware's own.
LoginAnswer loginAnswerFrom(long status, const Json* decoded, std::string_view body,
                            std::string_view url);

// The firmware's own words for a refused request: the "message" of a JSON object, a JSON text,
// or else the first line of a plain body; empty when the answer says nothing.
std::string refusalText(const Json* decoded, std::string_view body);

// ---- GET miner/details

// `miner_identity` -> `miner_model` ("Antminer S19 XP"), else its `name`.
common::Result<std::string> modelFrom(const Json& details);
common::Result<std::string> macAddressFrom(const Json& details);
// `bos_version` -> `current`.
common::Result<std::string> bosVersionFrom(const Json& details);
// `bosminer_uptime_s`: how long the mining program has run (what the miner API's "Elapsed"
// counts).
common::Result<double> minerUptimeSecondsFrom(const Json& details);

// ---- GET miner/stats

// `power_stats` -> `approximated_consumption` -> `watt`.
common::Result<double> consumptionWattsFrom(const Json& stats);

// ---- GET miner/hw/hashboards

// One hash board in the units of the system's Chain record.
struct Board {
    std::int16_t index = 0;     // position in the answer, from 0
    float rate = 0;             // GH/s over the last 5 seconds
    float voltage = 0;          // hundredths of a volt: 12.34 V gives 1234
    float frequency = 0;        // MHz
    float consumption = 0;      // W: the miner's consumption shared evenly among the boards
    std::int64_t hwErrors = 0;  // error hash rate, MH/s, fraction dropped
    std::int16_t tempBoard = 0;
    std::int16_t tempChip = 0;  // the board's highest chip temperature
    std::int64_t chips = 0;

    bool operator==(const Board&) const = default;
};
struct Boards {
    std::vector<Board> boards;
    std::vector<std::string> warnings;
};
// Boards carry a few hundred chips; a count beyond this is not believed (it would size the
// chip rows).
inline constexpr std::int64_t kMostChips = 1024;
// An entry that is not an object is left out with a warning; so is a chip count beyond
// `kMostChips` (the board reads 0 chips).
common::Result<Boards> boardsFrom(const Json& hashboards, double consumptionWatts);

// Per board with a chip count, one value per chip: the board's rate shared evenly among its
// chips (fraction dropped), and the board's highest chip temperature.
using ChipRows = std::vector<std::vector<std::int64_t>>;
ChipRows chipRatesFrom(const std::vector<Board>& boards);
ChipRows chipTemperaturesFrom(const std::vector<Board>& boards);

// ---- GET cooling/state

struct Fans {
    std::vector<std::int64_t> rpms;
    std::vector<std::string> warnings;
};
// An entry without a numeric `rpm` is left out with a warning.
common::Result<Fans> fansFrom(const Json& cooling);

// ---- GET configuration/miner

// True when the cooling configuration (`temperature`) is in immersion or hydro mode.
common::Result<bool> liquidCoolingFrom(const Json& configuration);

// ---- GET pools (a list of pool groups)

// One pool in the members of the system's Pool record.
struct Pool {
    std::int64_t accepted = 0;
    std::string acceptedDiff;
    std::int64_t priority = 0;
    std::int64_t rejected = 0;
    std::string rejectedDiff;
    std::string diff;
    std::string status;
    std::string stratumUrl;
    std::string url;
    std::string user;

    bool operator==(const Pool&) const = default;
};
struct Pools {
    std::vector<Pool> pools;
    std::vector<std::string> warnings;
};
// Every pool of every group in order, `priority` counting them from 0. The answer holds no share
// difficulties: `acceptedDiff` and `rejectedDiff` are 0.000000. A group or pool that is not an
// object is left out with a warning.
common::Result<Pools> poolsFrom(const Json& groups);
// The name of the first group, empty when there is none.
std::string firstGroupNameFrom(const Json& groups);

// ---- GET network

struct Network {
    std::string hostname;
    bool dhcp = false;
    std::string address;
    std::string netmask;
    std::string gateway;
    std::string dnsServers;  // joined by "," without blanks

    bool operator==(const Network&) const = default;
};
// `protocol` 1 is DHCP, 2 a static address. The address is the first of `networks`, else `host`
// (the address the miner is reached at).
common::Result<Network> networkFrom(const Json& network, const std::string& host);

// ---- GET miner/errors

// Every `code` of every `error_codes` list of every `errors` entry, in order.
common::Result<std::vector<std::string>> errorCodesFrom(const Json& errors);

// ---- GET actions/locate, and the answer to PUT actions/locate

common::Result<bool> locateFrom(const Json& answer);

// ---- GET performance/tuner-state

// {"Braiins":{"ProfileData":<text>}}, the text being the tuner's state and its target:
// "Stable, power target 3031 W".
common::Result<std::string> profileFrom(const Json& tunerState);

// ---- Bodies of the writes

struct NewPool {
    std::string url, user, password;

    bool operator==(const NewPool&) const = default;
};
// The pools of a pools command's config, {"pools":[{"url","user","pass"}]}, checked before
// anything changes on the miner: "invalid or missing pools configuration" (no list, or an empty
// one), "invalid pool configuration format" (an entry without those three texts).
common::Result<std::vector<NewPool>> requestedPoolsFrom(const Json& config);
// The new password of a password command's config, {"new": text}, else "newPassword not found
// in config".
common::Result<std::string> requestedPasswordFrom(const Json& config);

Json loginBody(const std::string& username, const std::string& password);
// PUT pools/batch: one group holding `pools`, in order, with an equal share for each.
Json poolGroupsBody(const std::string& groupName, const std::vector<NewPool>& pools);
Json powerTargetBody(std::int64_t watts);
Json passwordBody(const std::string& password);

}  // namespace cgminer::braiins
