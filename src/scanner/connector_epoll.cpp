// Linux: every pending connect of a dialer sits in one epoll set (one-shot, so each reports
// once); the loop waits on that set as a single descriptor, and one timer serves all deadlines.
// A probe thus costs the socket, connect, epoll_ctl, getsockopt and close calls and nothing per
// probe in the loop itself.

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <cerrno>
#include <mutex>
#include <optional>
#include <vector>

#include "scanner/connector.h"

namespace scanner {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using ErrorCode = boost::system::error_code;

ErrorCode lastError() {
    return {errno, boost::system::system_category()};
}

// A connect waiting for its outcome. Lives in the waiting coroutine's frame; the connector
// reaches it only while it is linked, and always under the connector's lock.
struct PendingConnect {
    int fd = -1;
    Clock::time_point deadline;
    PendingConnect* earlier = nullptr;
    PendingConnect* later = nullptr;
    ErrorCode outcome;
    asio::any_completion_handler<void(ErrorCode)> resume;
};

class EpollConnector final : public Connector, public std::enable_shared_from_this<EpollConnector> {
  public:
    common::Task<DialResult> connect(tcp::endpoint endpoint, Clock::time_point deadline) override {
        const auto executor = co_await asio::this_coro::executor;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            co_return std::unexpected(lastError());
        }
        ErrorCode error;
        if (::connect(fd, endpoint.data(), endpoint.size()) != 0) {
            if (errno == EINPROGRESS) {
                PendingConnect pending{.fd = fd, .deadline = deadline};
                constexpr auto token = asio::as_tuple(asio::use_awaitable);
                std::tie(error) = co_await asio::async_initiate<decltype(token), void(ErrorCode)>(
                    [this, &pending, &executor](auto resume) {
                        watch(pending, std::move(resume), executor);
                    },
                    token);
            } else {
                error = lastError();
            }
        }
        if (!error) {
            tcp::socket socket(executor);
            socket.assign(tcp::v4(), fd, error);
            if (!error) {
                co_return std::move(socket);
            }
        }
        ::close(fd);
        co_return std::unexpected(error);
    }

  private:
    using Lock = std::lock_guard<std::mutex>;

    // The epoll set exists only while connects are pending; it is made on the executor of the
    // connect that finds none, under the lock, so it cannot vanish between check and use.
    ErrorCode startIfIdle(const asio::any_io_executor& executor) {
        if (readiness_) {
            return {};
        }
        const int set = ::epoll_create1(EPOLL_CLOEXEC);
        if (set < 0) {
            return lastError();
        }
        readiness_.emplace(executor, set);
        timer_.emplace(executor);
        return {};
    }

    template <class Resume>
    void watch(PendingConnect& pending, Resume resume, const asio::any_io_executor& executor) {
        // Swapped in: this Asio's move assignment of the erased handler recurses without end.
        asio::any_completion_handler<void(ErrorCode)> erased(std::move(resume));
        pending.resume.swap(erased);
        Lock lock(mutex_);
        auto failure = startIfIdle(executor);
        if (!failure) {
            epoll_event interest{};
            interest.events = EPOLLOUT | EPOLLONESHOT;
            interest.data.ptr = &pending;
            if (::epoll_ctl(readiness_->native_handle(), EPOLL_CTL_ADD, pending.fd, &interest) ==
                0) {
                link(pending);
                armReadiness();
                armTimer();
                return;
            }
            failure = lastError();
            releaseIfIdle();
        }
        // Never completes inside the initiating call.
        auto waiter = std::make_shared<Resumption>(std::move(pending.resume), failure);
        asio::post(executor,
                   [waiter] { resumeWaiter(std::move(waiter->resume), waiter->outcome); });
    }

    // Keeps the list in deadline order; deadlines mostly arrive in order, so this is O(1).
    void link(PendingConnect& pending) {
        auto* before = latest_;
        while (before != nullptr && before->deadline > pending.deadline) {
            before = before->earlier;
        }
        pending.earlier = before;
        pending.later = before != nullptr ? before->later : earliest_;
        (pending.later != nullptr ? pending.later->earlier : latest_) = &pending;
        (before != nullptr ? before->later : earliest_) = &pending;
    }

    void unlink(PendingConnect& pending) {
        (pending.earlier != nullptr ? pending.earlier->later : earliest_) = pending.later;
        (pending.later != nullptr ? pending.later->earlier : latest_) = pending.earlier;
    }

    void armReadiness() {
        if (watchingReadiness_) {
            return;
        }
        watchingReadiness_ = true;
        readiness_->async_wait(asio::posix::descriptor_base::wait_read,
                               [self = shared_from_this(), round = ++readinessRound_](ErrorCode e) {
                                   self->onReadiness(e, round);
                               });
    }

    void armTimer() {
        if (earliest_ == nullptr || earliest_->deadline >= timerAt_) {
            return;
        }
        timerAt_ = earliest_->deadline;
        timer_->expires_at(timerAt_);
        timer_->async_wait(
            [self = shared_from_this(), at = timerAt_](ErrorCode e) { self->onTimer(e, at); });
    }

    // With nothing pending, nothing stays behind: no armed wait keeps the loop busy, and the
    // dialer holds no loop resources between scans.
    void releaseIfIdle() {
        if (earliest_ != nullptr) {
            return;
        }
        watchingReadiness_ = false;
        timerAt_ = Clock::time_point::max();
        readiness_.reset();  // closes the set; waits still queued end as aborted
        timer_.reset();
    }

    void onReadiness(ErrorCode error, unsigned round) {
        if (error == asio::error::operation_aborted) {
            return;
        }
        std::vector<PendingConnect*> settled;
        {
            Lock lock(mutex_);
            if (!readiness_) {
                return;
            }
            if (round == readinessRound_) {
                watchingReadiness_ = false;
            }
            epoll_event events[256];
            int count = 0;
            do {
                count = ::epoll_wait(readiness_->native_handle(), events, 256, 0);
                for (int i = 0; i < count; ++i) {
                    auto& pending = *static_cast<PendingConnect*>(events[i].data.ptr);
                    int failure = 0;
                    socklen_t length = sizeof failure;
                    ::getsockopt(pending.fd, SOL_SOCKET, SO_ERROR, &failure, &length);
                    pending.outcome = {failure, boost::system::system_category()};
                    unlink(pending);
                    settled.push_back(&pending);
                }
            } while (count == 256);
            if (earliest_ != nullptr) {
                armReadiness();
            }
            releaseIfIdle();
        }
        resumeAll(settled);
    }

    void onTimer(ErrorCode error, Clock::time_point at) {
        if (error == asio::error::operation_aborted) {
            return;
        }
        std::vector<PendingConnect*> settled;
        {
            Lock lock(mutex_);
            if (!timer_) {
                return;
            }
            if (at == timerAt_) {
                timerAt_ = Clock::time_point::max();
            }
            const auto now = Clock::now();
            while (earliest_ != nullptr && earliest_->deadline <= now) {
                auto& pending = *earliest_;
                // Out of the set before the waiter closes it, so no late report can name it.
                ::epoll_ctl(readiness_->native_handle(), EPOLL_CTL_DEL, pending.fd, nullptr);
                pending.outcome = asio::error::timed_out;
                unlink(pending);
                settled.push_back(&pending);
            }
            armTimer();
            releaseIfIdle();
        }
        resumeAll(settled);
    }

    // Carries a waiter to its executor. Deliberately move-only: a copy of the erased handler
    // would wrap the handler in itself, without end.
    struct Resumption {
        asio::any_completion_handler<void(ErrorCode)> resume;
        ErrorCode outcome;

        Resumption(asio::any_completion_handler<void(ErrorCode)> r, ErrorCode o)
            : resume(std::move(r)), outcome(o) {}
        Resumption(Resumption&&) = default;
        Resumption(const Resumption&) = delete;
        void operator()() { std::move(resume)(outcome); }
    };

    // On the waiter's own executor, inline when this thread already runs it.
    static void resumeWaiter(asio::any_completion_handler<void(ErrorCode)> resume,
                             ErrorCode outcome) {
        const auto executor = asio::get_associated_executor(resume);
        asio::dispatch(executor, Resumption(std::move(resume), outcome));
    }

    // Outside the lock: a resumed probe may start its next connect on this thread at once.
    static void resumeAll(const std::vector<PendingConnect*>& settled) {
        for (auto* pending : settled) {
            // The frame holding *pending may end as soon as the waiter resumes.
            resumeWaiter(std::move(pending->resume), pending->outcome);
        }
    }

    std::mutex mutex_;  // guards everything below, including the two Asio objects
    std::optional<asio::posix::stream_descriptor> readiness_;  // owns the epoll set
    std::optional<asio::steady_timer> timer_;
    PendingConnect* earliest_ = nullptr;
    PendingConnect* latest_ = nullptr;
    bool watchingReadiness_ = false;
    unsigned readinessRound_ = 0;
    Clock::time_point timerAt_ = Clock::time_point::max();
};

}  // namespace

std::shared_ptr<Connector> makePlatformConnector() {
    return std::make_shared<EpollConnector>();
}

}  // namespace scanner
