#include "transport/centrifugo/client.h"

#include <exception>

#include "transport/centrifugo/client_core.h"

namespace transport::centrifugo {

namespace {

// Runs `call` on the client's strand. Cancellation of the caller is not passed on: every
// operation ends by itself within its deadline, and a half-cancelled exchange would leave the
// link in doubt.
template <class T, class Call>
common::Task<T> onStrand(std::shared_ptr<ClientCore> core, Call call) {
    co_await asio::this_coro::reset_cancellation_state(asio::disable_cancellation());
    if constexpr (std::is_void_v<T>) {
        co_await call(*core);
    } else {
        co_return co_await call(*core);
    }
}

template <class T, class Call>
common::Task<T> hop(const std::shared_ptr<ClientCore>& core, Call call) {
    return asio::co_spawn(core->strand(), onStrand<T>(core, std::move(call)), asio::use_awaitable);
}

}  // namespace

Client::Client(std::shared_ptr<Endpoint> endpoint, std::string token, ClientEvents events,
               TokenSource tokenSource)
    : Client(endpoint->executor(), endpoint, std::move(token), std::move(events),
             std::move(tokenSource)) {}

Client::Client(asio::any_io_executor loop, std::shared_ptr<Endpoint> endpoint, std::string token,
               ClientEvents events, TokenSource tokenSource)
    : core_(std::make_shared<ClientCore>(std::move(loop), std::move(endpoint), std::move(token),
                                         std::move(events), std::move(tokenSource))) {}

Client::~Client() {
    core_->detach();
    asio::co_spawn(core_->strand(),
                   onStrand<void>(core_, [](ClientCore& core) { return core.close(); }),
                   [](std::exception_ptr error) {
                       if (error) {
                           std::rethrow_exception(error);
                       }
                   });
}

common::Task<common::Status> Client::connect() {
    return hop<common::Status>(core_, [](ClientCore& core) { return core.connect(); });
}

common::Task<void> Client::close() {
    return hop<void>(core_, [](ClientCore& core) { return core.close(); });
}

common::Task<common::Status> Client::publish(std::string channel, std::string data) {
    return hop<common::Status>(
        core_, [channel = std::move(channel), data = std::move(data)](ClientCore& core) mutable {
            return core.publish(std::move(channel), std::move(data));
        });
}

common::Task<common::Status> Client::subscribe(std::string channel, SubscriptionEvents events) {
    return hop<common::Status>(core_, [channel = std::move(channel),
                                       events = std::move(events)](ClientCore& core) mutable {
        return core.subscribe(std::move(channel), std::move(events));
    });
}

common::Task<common::Status> Client::unsubscribe(std::string channel) {
    return hop<common::Status>(core_, [channel = std::move(channel)](ClientCore& core) mutable {
        return core.unsubscribe(std::move(channel));
    });
}

}  // namespace transport::centrifugo
