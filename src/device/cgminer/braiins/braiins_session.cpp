// Braiins OS GraphQL transport and login.

#include "device/cgminer/braiins/braiins.h"
#include "device/cgminer/braiins/braiins_decoders.h"
#include "device/cgminer/braiins/braiins_documents.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

using graphql::Answer;
using graphql::Failure;

std::string graphqlUrl(const Cgminer& miner) {
    return "http://" + miner.host + "/graphql";
}

Answer cancelled(const Cgminer& miner) {
    return std::unexpected(
        Failure{common::Error{"Post \"" + graphqlUrl(miner) + "\": context canceled"}, {}});
}

// Called with the login lock held. Counts the attempt and keeps its outcome for the operations
// that waited for it.
interfaces::StatusTask logIn(Cgminer& miner, std::string password) {
    auto context = braiinsSession(miner).renewSessionContext();
    auto operation = braiins_documents::login(miner.username, password);
    auto answer = co_await postGraphql(miner, std::move(context), std::move(operation));
    common::Status outcome;
    if (!answer) {
        logger::error().print("Error executing authentication mutation", answer.error().error);
        outcome = std::unexpected(answer.error().error);
    } else if (auto message = braiins::loginErrorOf(*answer); !message.empty()) {
        logger::error().print("Authentication error: ", message);
        outcome = common::fail(std::move(message));
    } else {
        logger::info().print("Successfully logged in");
        braiinsSession(miner).setExpires(
            std::chrono::system_clock::now() +
            std::chrono::duration_cast<std::chrono::system_clock::duration>(kBraiinsLoginLifetime));
    }
    braiinsSession(miner).login.lastFailure =
        outcome ? std::nullopt : std::optional<common::Error>(outcome.error());
    braiinsSession(miner).login.attempts.fetch_add(1);
    co_return outcome;
}

// The outcome of a login that finished while this operation waited for the lock, if any.
std::optional<common::Status> sharedOutcome(Cgminer& miner, std::uint64_t attemptsSeen) {
    if (braiinsSession(miner).login.attempts.load() == attemptsSeen) {
        return std::nullopt;
    }
    if (braiinsSession(miner).login.lastFailure) {
        return std::unexpected(*braiinsSession(miner).login.lastFailure);
    }
    return common::ok();
}

// An expired login: a fresh context, an empty cookie store and a login.
interfaces::StatusTask renewExpiredLogin(Cgminer& miner) {
    const auto seen = braiinsSession(miner).login.attempts.load();
    auto held = co_await braiinsSession(miner).login.lock.scoped_lock();
    if (!braiinsSession(miner).isExpired()) {
        co_return common::ok();
    }
    if (auto shared = sharedOutcome(miner, seen)) {
        co_return *shared;
    }
    braiinsSession(miner).renewSessionContext();
    miner.client->clearCookies();
    auto password = miner.password();
    co_return co_await logIn(miner, std::move(password));
}

// After "Unauthorized access": one login, unless another operation logged in since this one
// started.
interfaces::StatusTask logInAgain(Cgminer& miner, std::uint64_t attemptsSeen) {
    auto held = co_await braiinsSession(miner).login.lock.scoped_lock();
    if (auto shared = sharedOutcome(miner, attemptsSeen)) {
        co_return *shared;
    }
    auto password = miner.password();
    co_return co_await logIn(miner, std::move(password));
}

interfaces::Task<Json> runOperation(Cgminer& miner, graphql::Operation operation) {
    if (braiinsSession(miner).isExpired()) {
        if (auto loggedIn = co_await renewExpiredLogin(miner); !loggedIn) {
            co_return std::unexpected(loggedIn.error());
        }
    }
    const auto attemptsSeen = braiinsSession(miner).login.attempts.load();
    auto context = braiinsSession(miner).sessionContext();
    auto first = co_await postGraphql(miner, std::move(context), operation);
    if (first) {
        co_return std::move(*first);
    }
    if (!graphql::isUnauthorized(first.error())) {
        logger::error().print("Error when executing the request: ", first.error().error);
        co_return std::unexpected(first.error().error);
    }
    logger::error().print("Unauthorized access, re-authenticating...");
    if (auto loggedIn = co_await logInAgain(miner, attemptsSeen); !loggedIn) {
        co_return std::unexpected(loggedIn.error());
    }
    auto again = braiinsSession(miner).sessionContext();
    auto second = co_await postGraphql(miner, std::move(again), std::move(operation));
    if (!second) {
        logger::error().print("Error when executing the request: ", second.error().error);
        co_return std::unexpected(second.error().error);
    }
    co_return std::move(*second);
}

}  // namespace

bool BraiinsSession::isExpired() const {
    std::lock_guard lock(mutex_);
    return expires_ < std::chrono::system_clock::now();
}

void BraiinsSession::setExpires(std::chrono::system_clock::time_point expires) {
    std::lock_guard lock(mutex_);
    expires_ = expires;
}

std::shared_ptr<SessionContext> BraiinsSession::sessionContext() const {
    std::lock_guard lock(mutex_);
    return context_;
}

std::shared_ptr<SessionContext> BraiinsSession::renewSessionContext() {
    auto fresh = std::make_shared<SessionContext>();
    std::lock_guard lock(mutex_);
    context_ = fresh;
    return fresh;
}

void BraiinsSession::closeSession(std::chrono::nanoseconds grace) {
    std::lock_guard lock(mutex_);
    context_->cancel();
    expires_ = std::chrono::system_clock::now() +
               std::chrono::duration_cast<std::chrono::system_clock::duration>(grace);
}

asio::awaitable<Answer> postGraphql(Cgminer& miner, std::shared_ptr<SessionContext> context,
                                    graphql::Operation operation) {
    if (context->cancelled()) {
        co_return cancelled(miner);
    }
    auto body = graphql::requestBody(operation);
    if (!body) {
        co_return std::unexpected(Failure{body.error(), {}});
    }
    http::Request request{.method = "POST",
                          .url = graphqlUrl(miner),
                          .headers = {{"Content-Type", "application/json"}},
                          .body = std::move(*body)};
    auto answer = co_await miner.client->send(std::move(request));
    if (context->cancelled()) {
        co_return cancelled(miner);
    }
    if (!answer) {
        co_return std::unexpected(Failure{answer.error(), {}});
    }
    co_return graphql::decodeAnswer(graphqlUrl(miner), answer->status, answer->body);
}

interfaces::Task<Json> braiinsGraphQLQuery(Cgminer& miner, std::string document) {
    return runOperation(miner, graphql::Operation{std::move(document), nullptr});
}

interfaces::Task<Json> braiinsGraphQLMutation(Cgminer& miner, std::string document,
                                              nlohmann::ordered_json variables) {
    return runOperation(miner, graphql::Operation{std::move(document), std::move(variables)});
}

interfaces::StatusTask braiinsAuthentication(Cgminer& miner) {
    auto held = co_await braiinsSession(miner).login.lock.scoped_lock();
    auto password = miner.password();
    co_return co_await logIn(miner, std::move(password));
}

interfaces::StatusTask braiinsAuthenticationWith(Cgminer& miner, std::string password) {
    auto held = co_await braiinsSession(miner).login.lock.scoped_lock();
    co_return co_await logIn(miner, std::move(password));
}

void braiinsCloseLogin(Cgminer& miner) {
    braiinsSession(miner).closeSession(kBraiinsCloseGrace);
}

}  // namespace cgminer
