#include "server/history_recorder.h"

#include <boost/asio/steady_timer.hpp>
#include <map>

#include "database/connector.h"
#include "history/minute_codec.h"
#include "logger/logger.h"
#include "server/live_view.h"

namespace server {
namespace {

std::int64_t millisOf(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

history::State stateOf(MinerState state) {
    switch (state) {
        case MinerState::Hashing:
            return history::State::Hashing;
        case MinerState::Sleeping:
            return history::State::Sleeping;
        case MinerState::Degraded:
            return history::State::Degraded;
        case MinerState::InvalidCredentials:
            return history::State::InvalidCredentials;
        case MinerState::Offline:
            return history::State::Offline;
    }
    return history::State::Offline;
}

std::uint16_t clamped(double value) {
    return value > 0 ? static_cast<std::uint16_t>(std::min(value, 65535.0)) : 0;
}

}  // namespace

history::Minute sampleMinute(const LiveReport& report, std::int64_t minute,
                             std::chrono::system_clock::time_point now) {
    history::Minute sample{.minute = minute, .miners = {}, .totals = {}};
    std::map<std::string, history::TotalsSample> totals;
    for (const auto& device : report.devices) {
        const auto state = judge(device, report.period, now).state;
        history::MinerSample miner{.id = device.id, .point = {}, .lastSeenMs = 0};
        if (device.lastAnswered.time_since_epoch().count() != 0) {
            miner.lastSeenMs = millisOf(device.lastAnswered);
        }
        miner.point.state = stateOf(state);
        // The farm's totals are kept per algorithm, as the live state sums them ("" groups the
        // miners of types whose algorithm is not known); rates in hashes per second.
        auto& total = totals[std::string(hashUnitOf(device).algorithm)];
        ++total.miners;
        const auto rate = hashesPerSecond(device);
        if (state != MinerState::Offline && rate) {
            const auto& live = *device.last;
            miner.point.rateHs = static_cast<float>(*rate);
            miner.point.maxChipC = static_cast<std::int16_t>(live.maxChipTemp.value_or(0));
            miner.point.powerW = clamped(live.power);
            if (!live.fans.empty()) {
                miner.point.minFanRpm = clamped(static_cast<double>(std::ranges::min(live.fans)));
            }
            total.rateHs += *rate;
            total.powerW += live.power;
            total.hashing += *rate > 0 ? 1 : 0;
        }
        sample.miners.push_back(miner);
    }
    for (auto& [algorithm, total] : totals) {
        total.algorithm = algorithm;
        sample.totals.push_back(std::move(total));
    }
    return sample;
}

HistoryRecorder::HistoryRecorder(std::function<database::Connector*()> store,
                                 asio::thread_pool* blocking, std::chrono::milliseconds step)
    : store_(std::move(store)), blocking_(blocking), step_(step) {}

std::int64_t HistoryRecorder::stepOf(std::chrono::system_clock::time_point at) const {
    return millisOf(at) / step_.count();
}

std::size_t HistoryRecorder::restore() {
    auto* store = store_ ? store_() : nullptr;
    if (store == nullptr) {
        return 0;
    }
    const auto from = stepOf(std::chrono::system_clock::now()) - history::kMinutes + 1;
    const auto rows = store->GetHistoryMinutes(from);
    if (!rows) {
        logger::warning().print("history: the stored minutes could not be read:", rows.error());
        return 0;
    }
    std::size_t restored = 0;
    for (const auto& row : *rows) {
        if (const auto minute = history::decodeMinute(row.minute, row.points)) {
            history_.record(*minute);
            ++restored;
        } else {
            logger::warning().print("history: the stored minute", row.minute,
                                    "is not readable; it is skipped");
        }
    }
    logger::info().print("history: restored", restored, "minutes of", history_.miners(), "miners");
    return restored;
}

void HistoryRecorder::takePoints(const LiveReport& report,
                                 std::chrono::system_clock::time_point now) {
    const auto minute = sampleMinute(report, stepOf(now), now);
    history_.record(minute);
    if (auto* store = store_ ? store_() : nullptr) {
        // The minute's row; rows older than the window go in the same transaction.
        (void)store->PutHistoryMinute(minute.minute, history::encodeMinute(minute),
                                      minute.minute - history::kMinutes + 1);
    }
}

asio::awaitable<void> HistoryRecorder::run(std::function<std::optional<LiveReport>()> report) {
    co_await common::offload(*blocking_, [this] { return restore(); });
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        // The points are taken just before each step's end, so a step's point shows that step.
        const auto margin = std::min(step_ / 10, std::chrono::milliseconds(2000));
        const auto now = std::chrono::milliseconds(millisOf(std::chrono::system_clock::now()));
        auto target = (now / step_ + 1) * step_ - margin;
        if (target <= now) {
            target += step_;  // this step's point is taken already
        }
        timer.expires_after(target - now);
        co_await timer.async_wait(asio::use_awaitable);
        if (auto current = report()) {
            auto take = [this, &current] {
                takePoints(*current, std::chrono::system_clock::now());
            };
            co_await common::offload(*blocking_, std::move(take));
        }
    }
}

}  // namespace server
