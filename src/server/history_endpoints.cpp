// The miners' history for the console's charts: one miner's last 24 hours, and the farm's
// totals per algorithm, one point a minute with null where no point was taken.

#include <charconv>

#include "common/go_format.h"
#include "device/interfaces/records.h"
#include "server/compression.h"
#include "server/endpoints.h"
#include "server/history_recorder.h"

namespace server {
namespace {

// ?hours=1..24 (24 when absent); nothing for a value out of range.
std::optional<std::int64_t> hoursOf(const Request& request) {
    const auto text = request.parameter("hours");
    if (!text) {
        return 24;
    }
    std::int64_t hours = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), hours);
    if (error != std::errc() || end != text->data() + text->size() || hours < 1 || hours > 24) {
        return std::nullopt;
    }
    return hours;
}

template <class Point, class Value>
Json column(const std::vector<Point>& points, Value value) {
    Json out = Json::array();
    for (const auto& point : points) {
        if (point.isGap()) {
            out.push_back(nullptr);
        } else {
            out.push_back(value(point));
        }
    }
    return out;
}

}  // namespace

void Endpoints::minerHistory(Exchange& exchange) {
    const auto text = exchange.request.parameter("id").value_or("");
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    const auto hours = hoursOf(exchange.request);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !hours) {
        renderMessage(exchange, 400,
                      "give the miner's identifier and 1 to 24 hours: ?id=<number>&hours=24");
        return;
    }
    if (deps_.history == nullptr) {
        renderMessage(exchange, 404, "this agent keeps no history");
        return;
    }
    const auto to = deps_.history->stepOf(std::chrono::system_clock::now());
    const auto from = to - *hours * 60 + 1;
    const auto series = deps_.history->history().miner(id, from, to);
    Json result{{"id", id},
                {"step_ms", deps_.history->step().count()},
                {"start", from * deps_.history->step().count()},
                {"last_seen", nullptr}};
    const std::vector<history::MinerPoint> none(static_cast<std::size_t>(to - from + 1));
    const auto& points = series ? series->points : none;
    using history::MinerPoint;
    result["rate_hs"] =
        column(points, [](const MinerPoint& p) { return interfaces::float32Json(p.rateHs); });
    result["temp"] = column(points, [](const MinerPoint& p) { return p.maxChipC; });
    result["power"] =
        column(points, [](const MinerPoint& p) { return interfaces::float32Json(p.powerW); });
    result["fan"] = column(points, [](const MinerPoint& p) { return p.minFanRpm; });
    result["state"] = column(
        points, [](const MinerPoint& p) { return std::string(history::stateName(p.state)); });
    if (const auto seen = deps_.history->history().lastSeenMs(id)) {
        result["last_seen"] = seen;
    }
    renderJSON(exchange, Json{{"result", std::move(result)}});
}

void Endpoints::farmHistory(Exchange& exchange) {
    const auto hours = hoursOf(exchange.request);
    if (!hours) {
        renderMessage(exchange, 400, "give 1 to 24 hours: ?hours=24");
        return;
    }
    Json series = Json::array();
    std::int64_t from = 0;
    if (deps_.history != nullptr) {
        const auto to = deps_.history->stepOf(std::chrono::system_clock::now());
        from = to - *hours * 60 + 1;
        using history::TotalsPoint;
        for (const auto& [algorithm, totals] : deps_.history->history().farm(from, to)) {
            series.push_back(Json{
                {"algorithm", algorithm},
                {"rate_hs",
                 column(totals.points,
                        [](const TotalsPoint& p) { return interfaces::float32Json(p.rateHs); })},
                {"power_w",
                 column(totals.points,
                        [](const TotalsPoint& p) { return interfaces::float32Json(p.powerW); })},
                {"miners", column(totals.points, [](const TotalsPoint& p) { return p.miners; })},
                {"hashing",
                 column(totals.points, [](const TotalsPoint& p) { return p.hashing; })}});
        }
    }
    const auto step = deps_.history != nullptr ? deps_.history->step().count() : 60000;
    renderJSON(exchange,
               Json{{"result",
                     {{"step_ms", step}, {"start", from * step}, {"series", std::move(series)}}}});
    compressIfAccepted(exchange.request, exchange.response);
}

void Endpoints::keepLastSeen(LiveReport& report) const {
    if (deps_.history == nullptr) {
        return;
    }
    // The controller's live records keep when a miner last answered across its own restarts;
    // a new process (or the gap between two cycles) starts without them. A miner that has been
    // away since would show "never" without the history's note, and read as offline only since
    // this process first failed to reach it.
    for (auto& device : report.devices) {
        if (device.lastAnswered.time_since_epoch().count() != 0) {
            continue;
        }
        if (const auto seen = deps_.history->history().lastSeenMs(device.id)) {
            device.lastAnswered =
                std::chrono::system_clock::time_point(std::chrono::milliseconds(seen));
            if (device.condition == device::Condition::Unanswered) {
                device.conditionSince = device.lastAnswered;
            }
        }
    }
}

}  // namespace server
