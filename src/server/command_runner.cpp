#include "server/command_runner.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "common/go_format.h"

namespace server {
namespace {

// What the workers share; touched on the strand only.
struct Batch {
    std::shared_ptr<Controller> controller;
    std::vector<std::int64_t> ids;
    interfaces::ControlRequest command;
    CommandRunOptions options;
    std::vector<CommandOutcome> outcomes;
    std::size_t next = 0;
};

struct Pending {
    bool done = false;
    common::Status status;
    std::optional<asio::steady_timer> timer;
};

asio::awaitable<void> runOne(std::shared_ptr<Batch> batch, std::size_t index) {
    const auto strand = co_await asio::this_coro::executor;
    const auto id = batch->ids[index];
    auto pending = std::make_shared<Pending>();
    pending->timer.emplace(strand, batch->options.deadline);
    // The driver's call is a task of its own, so a miner that never answers holds a worker no
    // longer than the deadline.
    asio::co_spawn(
        strand,
        [](std::shared_ptr<Batch> batch, std::int64_t id,
           std::shared_ptr<Pending> pending) -> asio::awaitable<void> {
            auto command = batch->command;
            auto call = batch->controller->RunCommand(id, std::move(command));
            pending->status = co_await std::move(call);
            pending->done = true;
            pending->timer->cancel();
        }(batch, id, pending),
        asio::detached);
    if (!pending->done) {  // (the call may have ended inside co_spawn, before any wait)
        boost::system::error_code ended;
        co_await pending->timer->async_wait(asio::redirect_error(asio::use_awaitable, ended));
    }
    auto& outcome = batch->outcomes[index];
    outcome.id = id;
    if (!pending->done) {
        outcome.message = common::Sprintf(
            "no answer within %d s",
            std::chrono::duration_cast<std::chrono::seconds>(batch->options.deadline).count());
    } else if (pending->status) {
        outcome.ok = true;
    } else {
        outcome.message = pending->status.error().message;
    }
}

asio::awaitable<void> worker(std::shared_ptr<Batch> batch) {
    while (batch->next < batch->ids.size()) {
        const auto index = batch->next++;
        co_await runOne(batch, index);
    }
}

}  // namespace

asio::awaitable<std::vector<CommandOutcome>> runCommands(asio::any_io_executor loop,
                                                         std::shared_ptr<Controller> controller,
                                                         std::vector<std::int64_t> ids,
                                                         interfaces::ControlRequest command,
                                                         CommandRunOptions options) {
    auto batch = std::make_shared<Batch>();
    batch->controller = std::move(controller);
    batch->ids = std::move(ids);
    batch->command = std::move(command);
    batch->options = options;
    batch->outcomes.resize(batch->ids.size());
    const auto strand = asio::make_strand(loop);
    // The workers end together: each waits on a counter the last one to finish releases.
    const auto workers = std::min(std::max<std::size_t>(options.inFlight, 1), batch->ids.size());
    auto left = std::make_shared<std::size_t>(workers);
    auto allDone =
        std::make_shared<asio::steady_timer>(strand, asio::steady_timer::time_point::max());
    for (std::size_t i = 0; i < workers; ++i) {
        asio::co_spawn(
            strand,
            [](std::shared_ptr<Batch> batch, std::shared_ptr<std::size_t> left,
               std::shared_ptr<asio::steady_timer> allDone) -> asio::awaitable<void> {
                co_await worker(batch);
                if (--*left == 0) {
                    allDone->cancel();
                }
            }(batch, left, allDone),
            asio::detached);
    }
    co_await asio::co_spawn(
        strand,
        [](std::shared_ptr<std::size_t> left,
           std::shared_ptr<asio::steady_timer> allDone) -> asio::awaitable<void> {
            if (*left == 0) {
                co_return;  // (on the strand: no worker can end between this and the wait)
            }
            boost::system::error_code ended;
            co_await allDone->async_wait(asio::redirect_error(asio::use_awaitable, ended));
        }(left, allDone),
        asio::use_awaitable);
    co_return std::move(batch->outcomes);
}

}  // namespace server
