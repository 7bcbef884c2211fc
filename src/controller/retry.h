#pragma once

// The body of each "...WithRetry" routine: the routine's one attempt, again and again until the
// run is cancelled, with a pause after each attempt that failed. Counted in the run's wait group
// like the routine it is (see RoutineGuard).

#include <source_location>
#include <string>
#include <utility>

#include "common/async.h"
#include "common/error.h"
#include "controller/device_context.h"
#include "controller/routine_guard.h"
#include "controller/stop_signal.h"

namespace controller {

struct RetryPause {
    Clock::duration length;
    bool endsWithTheRun;  // false: the pause runs out even when the run is cancelled meanwhile
};

// `attempt()` makes the attempt's coroutine; `onFailure(error)` logs a failed one.
template <class Attempt, class OnFailure>
asio::awaitable<void> retryUntilCancelled(
    std::string name, DeviceRun run, RetryPause pause, Attempt attempt, OnFailure onFailure,
    std::source_location where = std::source_location::current()) {
    RoutineGuard guard(std::move(name), run.routines, where);
    while (!run.stop->cancelled()) {
        // (g++ 12: the coroutine is made first and awaited by name, never inside co_await.)
        auto attempting = attempt();
        const common::Status result = co_await std::move(attempting);
        if (result) {
            continue;
        }
        onFailure(result.error());
        if (pause.endsWithTheRun) {
            co_await run.stop->waitFor(pause.length);
        } else {
            co_await sleepFor(pause.length);
        }
    }
}

}  // namespace controller
