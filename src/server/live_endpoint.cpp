// The live state of every managed miner, from the controller's kept snapshots.

#include <chrono>
#include <map>

#include "database/connector.h"
#include "server/compression.h"
#include "server/endpoints.h"
#include "server/live_json.h"
#include "server/live_view.h"
#include "server/metrics_text.h"

namespace server {
namespace {

std::int64_t epochMillis(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// Null keeps an unknown time apart from a real one; a 0 would read as the start of 1970.
Json millisOrNull(const std::optional<std::chrono::system_clock::time_point>& at) {
    return at ? Json(epochMillis(*at)) : Json(nullptr);
}

}  // namespace

// Every key is set up front with its empty value and overwritten further down, so a miner that has
// not answered yields the same base keys as one that has. Two conditions decide what is
// overwritten: the readings need an answered collection, while "collection_ms" needs just a
// collection.
Json deviceJson(const DeviceLive& device, const Judgement& judged) {
    const auto status = statusOf(judged.state);
    const auto& unit = hashUnitOf(device);
    Json entry{{"id", device.id},
               {"ip", device.ip},
               {"mac", device.mac},
               {"model", device.model},
               {"status", statusName(status)},
               {"state", stateName(judged.state)},
               {"state_since", millisOrNull(judged.since)},
               {"online", status != MinerStatus::Offline},
               {"correct_password", device.correctPassword},
               {"last_seen", nullptr},
               {"algorithm", unit.algorithm},
               {"hashrate", nullptr},
               {"hashrate_hs", nullptr},
               {"hashrate_unit", unit.unit},
               {"boards_reported", nullptr},
               {"boards_hashing", nullptr},
               {"max_chip_temp", nullptr},
               {"fans", Json::array()},
               {"power", nullptr},
               {"pool", ""},
               {"firmware", ""},
               {"model_name", ""},
               {"collection_ms", nullptr}};
    // A zero time point stands for "has not answered yet" and stays null in the entry.
    if (device.lastAnswered.time_since_epoch().count() != 0) {
        entry["last_seen"] = epochMillis(device.lastAnswered);
    }
    // A rate is set only when `last` exists and answered, so this test also covers the dereference
    // of `device.last` below.
    if (const auto rate = hashesPerSecond(device)) {
        const auto& last = *device.last;
        entry["hashrate_hs"] = *rate;
        // The divisor is 1e9 for all algorithms and does not follow "hashrate_unit": 9.5e13 hashes
        // per second gives 95000.
        entry["hashrate"] = *rate / 1e9;
        // Counts that are not known stay null, since 0 would say that no board was reported.
        if (last.boardsKnown) {
            entry["boards_reported"] = last.boardsReported;
            entry["boards_hashing"] = last.boardsHashing;
        }
        if (last.maxChipTemp) {
            entry["max_chip_temp"] = *last.maxChipTemp;
        }
        entry["fans"] = last.fans;
        entry["power"] = last.power;
        entry["pool"] = last.activePool;
        entry["firmware"] = last.firmware;
        entry["model_name"] = last.model;
    }
    // Kept out of the block above because a collection that got no answer took time too, and that
    // time is shown.
    if (device.last) {
        entry["collection_ms"] = device.last->duration.count();
    }
    addOperatorColumns(entry, device);
    return entry;
}

namespace {

// Keeps the order totalsByAlgorithm sorted into; with no miners the result is an empty array, not
// null.
Json totalsJson(const LiveReport& report) {
    Json list = Json::array();
    for (const auto& total : totalsByAlgorithm(report)) {
        list.push_back({{"algorithm", total.algorithm},
                        {"unit", device_types::totalUnitOf(total.algorithm).unit},
                        {"hashrate_hs", total.hashes},
                        {"power_w", total.power},
                        {"miners", total.miners}});
    }
    return list;
}

Json cloudJson(const CloudLinkState& link) {
    return {{"state", link.state},
            {"since", millisOrNull(link.since)},
            {"last_error", link.lastError ? Json(*link.lastError) : Json(nullptr)}};
}

// With nothing else talking to the cloud (no miner managed), the console's polls ask it once in
// this long, so that the link it shows is not older than this.
constexpr auto kLinkProbeAfter = std::chrono::seconds(60);

}  // namespace

// Returns the link as it was before this call: the view is read first, and a probe started here
// shows up in a later poll. With a key stored, a probe is due when no outcome is known or the last
// one is over 60 s old, so 61 s starts one and 60 s does not.
CloudLinkState Endpoints::cloudLink() const {
    const auto view = deps_.cloudLink->view();
    const auto stored = deps_.store->GetTokens();
    const bool keyStored = !stored.tokens.empty();
    const auto now = std::chrono::system_clock::now();
    // The exchange has to stay last in the condition. It takes the flag that marks a running
    // probe, and evaluated earlier it could take it without starting a probe, leaving nothing to
    // clear it and blocking later ones.
    if (keyStored && (!view.up || now - view.lastOutcome > kLinkProbeAfter) && deps_.cloud &&
        deps_.loop && !linkProbe_->exchange(true)) {
        // Not waited for: the answer (or its absence) reaches the link, and the next poll shows it.
        auto probe = [](CloudApi* cloud, std::string key) -> asio::awaitable<void> {
            // The pointer and the key arrive as parameters, not captures: a coroutine keeps its
            // parameters in its own frame, while captures would go with the lambda when this
            // function returns, possibly before the probe ends.
            auto checking = cloud->checkToken(std::move(key));
            co_await std::move(checking);
        };
        // The handler runs whether the probe ends normally or throws, so the flag is released
        // either way and the exception is dropped. It holds its own copy of `linkProbe_` and does
        // not go through `this`.
        asio::co_spawn(deps_.loop, probe(deps_.cloud, stored.tokens.front().Key),
                       [running = linkProbe_](std::exception_ptr) { running->store(false); });
    }
    return cloudLinkState(view, keyStored);
}

// Both the console's state and the metrics text start here, so keepLastSeen has run on the report
// whichever source controllerReport took it from.
LiveReport Endpoints::liveReport() const {
    auto report = controllerReport();
    keepLastSeen(report);
    return report;
}

LiveReport Endpoints::controllerReport() const {
    if (const auto current = controller()) {
        return current->Live();
    }
    // Between cycles: the stored miners, none of them seen.
    LiveReport report;
    // Fills in just what the store knows; the other fields keep their defaults. The strings are
    // moved out of the stored records, which are not used again.
    for (auto& stored : deps_.store->GetDevices()) {
        report.devices.push_back({.id = stored.ID,
                                  .ip = std::move(stored.IP),
                                  .mac = std::move(stored.MacAddress),
                                  .model = std::move(stored.Model),
                                  .correctPassword = stored.CorrectPassword});
    }
    return report;
}

// One reading of the clock judges all the miners and is sent as "now", so the ages a client works
// out agree with the states beside them. Compression comes last because it works on the body that
// renderJSON has written.
void Endpoints::liveState(Exchange& exchange) {
    const auto report = liveReport();
    const auto now = std::chrono::system_clock::now();
    Json devices = Json::array();
    std::map<MinerState, std::int64_t> counts;
    for (const auto& device : report.devices) {
        const auto judged = judge(device, report.period, now);
        ++counts[judged.state];
        devices.push_back(deviceJson(device, judged));
    }
    Json countsJson = Json::object();
    // Walks the fixed list of states, not the map, so a state without miners is still listed, with
    // 0.
    for (const auto state : kMinerStates) {
        countsJson[stateName(state)] = counts[state];
    }
    // Adds the one status name that is not also a state name; "offline" and "invalid_credentials"
    // are already there from the loop. With 5 hashing, 2 sleeping and 1 degraded, "ok" is 8.
    countsJson[statusName(MinerStatus::Ok)] =
        counts[MinerState::Hashing] + counts[MinerState::Sleeping] + counts[MinerState::Degraded];
    renderJSON(exchange, Json{{"result",
                               {{"period_ms", report.period.count()},
                                {"now", epochMillis(now)},
                                {"counts", std::move(countsJson)},
                                {"totals", totalsJson(report)},
                                {"cloud", cloudJson(cloudLink())},
                                {"devices", std::move(devices)}}}});
    // Read every few seconds by each open console: hundreds of kilobytes at a large farm.
    compressIfAccepted(exchange.request, exchange.response);
}

// Goes through cloudLink as the console's poll does, so a scrape can start a link probe as well.
void Endpoints::metrics(Exchange& exchange) {
    exchange.response.status = 200;
    exchange.response.setContent(
        metricsText(liveReport(), std::chrono::system_clock::now(), cloudLink()),
        kMetricsContentType);
}

}  // namespace server
