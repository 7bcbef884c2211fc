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
    auto context = miner.renewSessionContext();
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
        miner.setExpires(
            std::chrono::system_clock::now() +
            std::chrono::duration_cast<std::chrono::system_clock::duration>(kBraiinsLoginLifetime));
    }
    miner.braiinsLogin().lastFailure =
        outcome ? std::nullopt : std::optional<common::Error>(outcome.error());
    miner.braiinsLogin().attempts.fetch_add(1);
    co_return outcome;
}

// The outcome of a login that finished while this operation waited for the lock, if any.
std::optional<common::Status> sharedOutcome(Cgminer& miner, std::uint64_t attemptsSeen) {
    if (miner.braiinsLogin().attempts.load() == attemptsSeen) {
        return std::nullopt;
    }
    if (miner.braiinsLogin().lastFailure) {
        return std::unexpected(*miner.braiinsLogin().lastFailure);
    }
    return common::ok();
}

// An expired login: a fresh context, an empty cookie store and a login.
interfaces::StatusTask renewExpiredLogin(Cgminer& miner) {
    const auto seen = miner.braiinsLogin().attempts.load();
    auto held = co_await miner.braiinsLogin().lock.scoped_lock();
    if (!miner.isExpired()) {
        co_return common::ok();
    }
    if (auto shared = sharedOutcome(miner, seen)) {
        co_return *shared;
    }
    miner.renewSessionContext();
    miner.client->clearCookies();
    auto password = miner.password();
    co_return co_await logIn(miner, std::move(password));
}

// After "Unauthorized access": one login, unless another operation logged in since this one
// started.
interfaces::StatusTask logInAgain(Cgminer& miner, std::uint64_t attemptsSeen) {
    auto held = co_await miner.braiinsLogin().lock.scoped_lock();
    if (auto shared = sharedOutcome(miner, attemptsSeen)) {
        co_return *shared;
    }
    auto password = miner.password();
    co_return co_await logIn(miner, std::move(password));
}

interfaces::Task<Json> runOperation(Cgminer& miner, graphql::Operation operation) {
    if (miner.isExpired()) {
        if (auto loggedIn = co_await renewExpiredLogin(miner); !loggedIn) {
            co_return std::unexpected(loggedIn.error());
        }
    }
    const auto attemptsSeen = miner.braiinsLogin().attempts.load();
    auto context = miner.sessionContext();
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
    auto again = miner.sessionContext();
    auto second = co_await postGraphql(miner, std::move(again), std::move(operation));
    if (!second) {
        logger::error().print("Error when executing the request: ", second.error().error);
        co_return std::unexpected(second.error().error);
    }
    co_return std::move(*second);
}

}  // namespace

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
    auto held = co_await miner.braiinsLogin().lock.scoped_lock();
    auto password = miner.password();
    co_return co_await logIn(miner, std::move(password));
}

interfaces::StatusTask braiinsAuthenticationWith(Cgminer& miner, std::string password) {
    auto held = co_await miner.braiinsLogin().lock.scoped_lock();
    co_return co_await logIn(miner, std::move(password));
}

void braiinsCloseLogin(Cgminer& miner) {
    miner.closeSession(kBraiinsCloseGrace);
}

}  // namespace cgminer
