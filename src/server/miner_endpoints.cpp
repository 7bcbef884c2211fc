// The page of one miner and the actions the console runs on miners: what the cloud can send
// (locate LED, reboot, restart mining, sleep and wake, pools), answered per miner with the
// driver's result.

#include <algorithm>
#include <array>
#include <set>

#include "common/go_format.h"
#include "logger/logger.h"
#include "server/command_runner.h"
#include "server/endpoints.h"
#include "server/live_json.h"
#include "server/loop_bridge.h"

namespace server {
namespace {

constexpr std::array<std::string_view, 7> kActions = {"led_on",
                                                      "led_off",
                                                      "reboot",
                                                      "restart_mining",
                                                      "stop_mining",
                                                      "start_mining",
                                                      "change_miner_config"};
// One request names at most this many miners; the console sends a large selection in parts,
// so each part is answered within the answer's time limit and the operator sees progress.
constexpr std::size_t kMostMinersPerRequest = 200;
constexpr std::size_t kMostPools = 3;

std::string actionList() {
    std::string list;
    for (const auto action : kActions) {
        list += list.empty() ? "" : ", ";
        list += action;
    }
    return list;
}

// The pools of "change_miner_config": one to three, each with a url; the list is padded with
// empty pools to three, as the firmwares take three.
std::optional<std::string> checkPools(const nlohmann::json& config, nlohmann::json& pools) {
    const auto found = config.is_object() ? config.find("pools") : config.end();
    if (!config.is_object() || found == config.end() || !found->is_array() || found->empty() ||
        found->size() > kMostPools) {
        return "\"config\".\"pools\" must list one to three pools";
    }
    pools = nlohmann::json::array();
    for (const auto& pool : *found) {
        const auto text = [&](const char* key) -> std::optional<std::string> {
            const auto it = pool.is_object() ? pool.find(key) : pool.end();
            if (!pool.is_object() || it == pool.end()) {
                return std::string();
            }
            return it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
        };
        const auto url = text("url");
        const auto user = text("user");
        const auto pass = text("pass");
        if (!url || !user || !pass) {
            return "each pool has the texts \"url\", \"user\" and \"pass\"";
        }
        if (url->empty() && pools.empty()) {
            return "the first pool needs a url";
        }
        pools.push_back({{"url", *url}, {"user", *user}, {"pass", *pass}});
    }
    while (pools.size() < kMostPools) {
        pools.push_back({{"url", ""}, {"user", ""}, {"pass", ""}});
    }
    return std::nullopt;
}

struct CommandBody {
    std::vector<std::int64_t> ids;
    interfaces::ControlRequest command;
};

// {"ids": [..], "action": "...", "config": {...}}; the error is the answer's message.
common::Result<CommandBody> readCommandBody(const std::string& body) {
    const auto document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return common::fail("the body must be a JSON object with \"ids\" and \"action\"");
    }
    CommandBody read;
    const auto action = document.find("action");
    if (action == document.end() || !action->is_string() ||
        std::ranges::find(kActions, action->get<std::string>()) == kActions.end()) {
        return common::fail("\"action\" must be one of " + actionList());
    }
    read.command.Action = action->get<std::string>();
    const auto ids = document.find("ids");
    if (ids == document.end() || !ids->is_array() || ids->empty()) {
        return common::fail("\"ids\" must list the miners to act on");
    }
    if (ids->size() > kMostMinersPerRequest) {
        return common::fail(
            common::Sprintf("one request acts on at most %d miners; this one names %d",
                            kMostMinersPerRequest, ids->size()));
    }
    std::set<std::int64_t> seen;
    for (const auto& id : *ids) {
        if (!id.is_number_integer()) {
            return common::fail("\"ids\" must be miner identifiers (integers)");
        }
        if (seen.insert(id.get<std::int64_t>()).second) {
            read.ids.push_back(id.get<std::int64_t>());
        }
    }
    if (read.command.Action == "change_miner_config") {
        nlohmann::json pools;
        const auto config = document.value("config", nlohmann::json());
        if (const auto problem = checkPools(config, pools)) {
            return common::fail(*problem);
        }
        read.command.Config = nlohmann::json{{"pools", std::move(pools)}};
    }
    return read;
}

}  // namespace

void Endpoints::minerDetail(Exchange& exchange) {
    const auto text = exchange.request.parameter("id").value_or("");
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        renderMessage(exchange, 400, "give the miner's identifier: ?id=<number>");
        return;
    }
    const auto report = liveReport();
    const auto found = std::ranges::find(report.devices, id, &DeviceLive::id);
    if (found == report.devices.end()) {
        renderMessage(exchange, 404, common::Sprintf("no managed miner with id %d", id));
        return;
    }
    const auto judged = judge(*found, report.period, std::chrono::system_clock::now());
    auto detail = minerDetailJson(*found, judged);
    detail["period_ms"] = report.period.count();
    renderJSON(exchange, Json{{"result", std::move(detail)}});
}

void Endpoints::deviceCommand(Exchange& exchange) {
    auto body = readCommandBody(exchange.request.body);
    if (!body) {
        renderMessage(exchange, 400, body.error().message);
        return;
    }
    const auto current = controller();
    if (!current) {
        renderMessage(exchange, 503, "the agent is restarting; try again in a few seconds");
        return;
    }
    logger::info().print("console command", body->command.Action, "for", body->ids.size(),
                         "miners");
    const auto outcomes =
        awaitOnLoop(deps_.loop, runCommands(deps_.loop, current, std::move(body->ids),
                                            std::move(body->command), deps_.commands));
    Json results = Json::array();
    std::int64_t ok = 0;
    for (const auto& outcome : outcomes) {
        ok += outcome.ok ? 1 : 0;
        results.push_back(Json{{"id", outcome.id},
                               {"status", outcome.ok ? "OK" : "ERROR"},
                               {"message", outcome.message}});
    }
    const auto failed = static_cast<std::int64_t>(outcomes.size()) - ok;
    renderJSON(exchange,
               Json{{"result", {{"results", std::move(results)}, {"ok", ok}, {"failed", failed}}}});
}

}  // namespace server
