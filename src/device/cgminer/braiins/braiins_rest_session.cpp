// Braiins OS REST transport and token login.

#include "device/cgminer/braiins/braiins_rest.h"
#include "device/cgminer/braiins/braiins_rest_decoders.h"
#include "device/cgminer/reply_decode.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

const Json* restJsonOf(const RestAnswer& answer) {
    return answer.json.is_discarded() ? nullptr : &answer.json;
}

// Called with the login lock held. Counts the attempt and keeps its outcome for the operations
// that waited for it.
interfaces::StatusTask restLogIn(Cgminer& miner, std::string password) {
    auto& state = braiinsRestState(miner);
    std::optional<Json> body = braiins::loginBody(miner.username, password);
    auto exchange = braiinsRestExchange(miner, "POST", "auth/login", std::move(body), "");
    auto answer = co_await std::move(exchange);
    common::Status outcome;
    if (!answer) {
        logger::error().print("Error executing the login request: ", answer.error());
        outcome = std::unexpected(answer.error());
    } else {
        const auto login = braiins::loginAnswerFrom(
            answer->status, restJsonOf(*answer), answer->body, braiinsRestUrl(miner, "auth/login"));
        if (login.token) {
            logger::info().print("Successfully logged in");
            state.setToken(*login.token);
        } else {
            logger::error().print("Authentication error: ", login.error);
            outcome = common::fail(login.error);
        }
    }
    state.lastLoginFailure = outcome ? std::nullopt : std::optional(outcome.error());
    state.logins.fetch_add(1);
    co_return outcome;
}

// A login unless there is a token; operations that waited for a login take its outcome.
interfaces::StatusTask ensureRestLogin(Cgminer& miner) {
    auto& state = braiinsRestState(miner);
    const auto seen = state.logins.load();
    auto held = co_await state.loginLock.scoped_lock();
    if (!state.token().empty()) {
        co_return common::ok();
    }
    if (state.logins.load() != seen && state.lastLoginFailure) {
        co_return std::unexpected(*state.lastLoginFailure);
    }
    auto password = miner.password();
    co_return co_await restLogIn(miner, std::move(password));
}

interfaces::Task<std::string> loginAsReading(Cgminer& miner) {
    auto loggedIn = co_await ensureRestLogin(miner);
    if (!loggedIn) {
        co_return std::unexpected(loggedIn.error());
    }
    co_return std::string();
}

// On a scope the first login is tried once, like a source: a collection with a wrong password
// costs one refused login, not one for each answer it reads.
interfaces::StatusTask loginForOperation(Cgminer& miner) {
    if (!miner.memo()) {
        co_return co_await ensureRestLogin(miner);
    }
    auto fetch = [&] { return loginAsReading(miner); };
    auto read = rememberedRead<std::string>(miner.memo(), "braiins rest login", fetch);
    auto outcome = co_await std::move(read);
    if (!outcome) {
        co_return std::unexpected(outcome.error());
    }
    co_return common::ok();
}

// After a 401: one login, unless another operation has got a new token since `stale` was sent.
interfaces::StatusTask restLogInAgain(Cgminer& miner, std::string stale) {
    auto& state = braiinsRestState(miner);
    auto held = co_await state.loginLock.scoped_lock();
    if (const auto current = state.token(); !current.empty() && current != stale) {
        co_return common::ok();
    }
    state.setToken("");
    auto password = miner.password();
    co_return co_await restLogIn(miner, std::move(password));
}

interfaces::Task<RestAnswer> authorisedRestExchange(Cgminer& miner, std::string method,
                                                    std::string path, std::optional<Json> body) {
    auto& state = braiinsRestState(miner);
    if (state.token().empty()) {
        if (auto loggedIn = co_await loginForOperation(miner); !loggedIn) {
            co_return std::unexpected(loggedIn.error());
        }
    }
    auto token = state.token();
    auto exchange = braiinsRestExchange(miner, method, path, body, token);
    auto first = co_await std::move(exchange);
    if (!first || first->status != 401) {
        co_return first;
    }
    logger::error().print("Unauthorized access, re-authenticating...");
    if (auto loggedIn = co_await restLogInAgain(miner, std::move(token)); !loggedIn) {
        co_return std::unexpected(loggedIn.error());
    }
    auto again = braiinsRestExchange(miner, std::move(method), std::move(path), std::move(body),
                                     state.token());
    co_return co_await std::move(again);
}

// A successful answer's JSON (null for an empty body), else the firmware's refusal.
common::Result<Json> restOutcomeOf(const Cgminer& miner, const std::string& method,
                                   const std::string& path, RestAnswer answer) {
    const auto where = http::methodWord(method) + " \"" + braiinsRestUrl(miner, path) + "\": ";
    if (answer.status / 100 != 2) {
        auto words = braiins::refusalText(restJsonOf(answer), answer.body);
        return common::fail(words.empty() ? where + "status " + std::to_string(answer.status)
                                          : std::move(words));
    }
    if (answer.body.empty()) {
        return Json();
    }
    if (answer.json.is_discarded()) {
        return common::fail(where + "the answer is not JSON");
    }
    return std::move(answer.json);
}

interfaces::Task<Json> restOperation(Cgminer& miner, std::string method, std::string path,
                                     std::optional<Json> body) {
    auto exchange = authorisedRestExchange(miner, method, path, std::move(body));
    auto answer = co_await std::move(exchange);
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    co_return restOutcomeOf(miner, method, path, std::move(*answer));
}

interfaces::Task<SharedJson> sharedRestGet(Cgminer& miner, std::string path) {
    auto reading = restOperation(miner, "GET", std::move(path), std::nullopt);
    auto answer = co_await std::move(reading);
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    co_return std::make_shared<const Json>(std::move(*answer));
}

}  // namespace

std::string BraiinsRestState::token() const {
    std::lock_guard lock(mutex_);
    return token_;
}

void BraiinsRestState::setToken(std::string token) {
    logger::registerSecret(token);
    std::lock_guard lock(mutex_);
    token_ = std::move(token);
}

std::optional<common::Error> BraiinsRestState::unanswered() const {
    std::lock_guard lock(mutex_);
    return unanswered_;
}

void BraiinsRestState::setUnanswered(common::Error error) {
    std::lock_guard lock(mutex_);
    unanswered_ = std::move(error);
}

BraiinsRestState& braiinsRestState(const Cgminer& miner) {
    return *braiinsState(miner).rest;
}

std::string braiinsRestUrl(const Cgminer& miner, std::string_view path) {
    return "http://" + miner.host + "/api/v1/" + std::string(path);
}

interfaces::Task<RestAnswer> braiinsRestExchange(Cgminer& miner, std::string method,
                                                 std::string path, std::optional<Json> body,
                                                 std::string token) {
    http::Request request{.method = std::move(method), .url = braiinsRestUrl(miner, path)};
    request.withoutCookies = true;
    if (body) {
        try {
            request.body = body->dump();
        } catch (const Json::exception&) {
            // Without quoting the text: it may be a password.
            co_return common::fail(http::methodWord(request.method) + " \"" + request.url +
                                   "\": a text of the request is not UTF-8");
        }
        request.headers.push_back({"Content-Type", "application/json"});
    }
    if (!token.empty()) {
        request.headers.push_back({"Authorization", std::move(token)});
    }
    auto sending = miner.client->send(std::move(request));
    auto answer = co_await std::move(sending);
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    RestAnswer rest{.status = answer->status, .body = std::move(answer->body), .json = Json()};
    if (!rest.body.empty()) {
        auto decoded = decodePage(rest.body);
        rest.json = decoded ? std::move(*decoded) : Json(Json::value_t::discarded);
    }
    co_return rest;
}

interfaces::StatusTask braiinsRestAuthentication(Cgminer& miner, std::string password) {
    auto& state = braiinsRestState(miner);
    auto held = co_await state.loginLock.scoped_lock();
    co_return co_await restLogIn(miner, std::move(password));
}

interfaces::Task<SharedJson> braiinsRestGet(Cgminer& miner, std::string path) {
    if (!miner.memo()) {
        auto fresh = sharedRestGet(miner, std::move(path));
        co_return co_await std::move(fresh);
    }
    auto key = "braiins rest GET " + path;
    auto fetch = [&] { return sharedRestGet(miner, std::move(path)); };
    auto read = rememberedRead<SharedJson>(miner.memo(), std::move(key), fetch);
    co_return co_await std::move(read);
}

interfaces::Task<Json> braiinsRestPut(Cgminer& miner, std::string path, std::optional<Json> body) {
    return restOperation(miner, "PUT", std::move(path), std::move(body));
}

interfaces::Task<Json> braiinsRestPost(Cgminer& miner, std::string path, std::optional<Json> body) {
    return restOperation(miner, "POST", std::move(path), std::move(body));
}

void braiinsRestForgetToken(Cgminer& miner) {
    braiinsRestState(miner).setToken("");
}

}  // namespace cgminer
