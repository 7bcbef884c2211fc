#include "server/registration.h"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/experimental/parallel_group.hpp>

#include "common/go_format.h"
#include "common/text.h"
#include "database/connector.h"
#include "logger/logger.h"
#include "logger/stdout.h"
#include "server/renderer.h"

namespace server {
namespace {

using WallClock = std::chrono::system_clock;

// Devices being registered get generous limits and both switches on.
device::ConfigDevice registrationSettings(std::chrono::milliseconds limit) {
    return {.TimeoutRequest = limit,
            .TimeoutCacheLog = limit,
            .WhatsminerDownloadLog = true,
            .LoadingARP = true};
}

// The step's value, or nothing when it did not end within `limit`. A late step runs on to its
// own end (the miner's and the cloud's own time limits) and its value is dropped; `keepAlive`
// holds what it works on until then.
template <class T>
asio::awaitable<std::optional<T>> withinDeadline(asio::awaitable<T> step,
                                                 std::chrono::milliseconds limit,
                                                 std::shared_ptr<const void> keepAlive = {}) {
    using Outcome = asio::experimental::concurrent_channel<void(boost::system::error_code, T)>;
    const auto executor = co_await asio::this_coro::executor;
    auto outcome = std::make_shared<Outcome>(executor, 1);
    auto running = [](asio::awaitable<T> step, std::shared_ptr<Outcome> outcome,
                      std::shared_ptr<const void>) -> asio::awaitable<void> {
        auto value = co_await std::move(step);
        outcome->try_send(boost::system::error_code(), std::move(value));
    }(std::move(step), outcome, std::move(keepAlive));
    asio::co_spawn(executor, std::move(running), asio::detached);
    asio::steady_timer timer(executor, limit);
    auto group = asio::experimental::make_parallel_group(outcome->async_receive(asio::deferred),
                                                         timer.async_wait(asio::deferred));
    auto [order, receiveError, value, timerError] =
        co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (order[0] == 0 && !receiveError) {
        co_return std::move(value);
    }
    co_return std::nullopt;
}

// A store call, on the blocking pool when there is one.
template <class F>
asio::awaitable<std::invoke_result_t<F>> onStore(const RegistrationContext& context, F work) {
    if (context.blocking == nullptr) {
        co_return work();
    }
    co_return co_await common::offload(*context.blocking, std::move(work));
}

RegistrationOutcome refused(std::string message) {
    return {"ERROR", std::move(message)};
}

// Releases a claimed MAC address when the registration ends, however it ends.
class ClaimedMac {
  public:
    ClaimedMac(MacClaims& claims, std::string mac) : claims_(claims), mac_(std::move(mac)) {}
    ~ClaimedMac() { claims_.release(mac_); }
    ClaimedMac(const ClaimedMac&) = delete;
    ClaimedMac& operator=(const ClaimedMac&) = delete;

  private:
    MacClaims& claims_;
    std::string mac_;
};

bool speaksOfASecret(const std::string& key) {
    const auto lower = common::asciiLower(key);
    for (const char* word : {"pass", "pwd", "secret", "token", "key"}) {
        if (lower.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void maskMembers(nlohmann::json& value) {
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            if (speaksOfASecret(key) && !member.is_structured()) {
                member = "******";
            } else {
                maskMembers(member);
            }
        }
    } else if (value.is_array()) {
        for (auto& element : value) {
            maskMembers(element);
        }
    }
}

// A cloud refusal that is final (a 4xx status): the cloud did not register the miner.
bool cloudRefusedForGood(const common::Error& error) {
    const auto& text = error.message;
    if (text.starts_with("Validation error. ")) {
        return true;
    }
    constexpr std::string_view kStatus = "Network error. Bad HTTP status: 4";
    return text.starts_with(kStatus);
}

}  // namespace

bool MacClaims::claim(const std::string& mac) {
    std::lock_guard lock(mutex_);
    return claimed_.insert(common::asciiLower(mac)).second;
}

void MacClaims::release(const std::string& mac) {
    std::lock_guard lock(mutex_);
    claimed_.erase(common::asciiLower(mac));
}

common::Result<std::string> registrationBody(const std::string& payload) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(payload);
    } catch (const nlohmann::json::parse_error& e) {
        return common::fail(e.what());
    }
    if (!document.is_object()) {
        return common::fail(std::string("cannot decode a JSON ") + document.type_name() +
                            " into the payload");
    }
    document["hub"] = true;
    return escapeJSONText(document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string maskedPayload(const std::string& body) {
    auto document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded()) {
        return "(" + std::to_string(body.size()) + " bytes that are not JSON)";
    }
    maskMembers(document);
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

asio::awaitable<RegistrationOutcome> registerMiner(RegistrationContext context,
                                                   RegistrationRequest request, MacClaims& claims) {
    const auto limit = context.options.stepDeadline;
    const auto late = [&](const char* what) {
        return std::string(what) + " did not answer within " + common::formatGoDuration(limit);
    };
    // Nothing of a request this large reaches a miner, the cloud or a log line.
    for (const auto& [name, value, most] :
         {std::tuple{"ip", &request.ip, 255U}, std::tuple{"login", &request.login, 255U},
          std::tuple{"password", &request.password, 1024U},
          std::tuple{"type_code", &request.typeCode, 255U},
          std::tuple{"token", &request.token, 255U}}) {
        if (value->size() > most) {
            co_return refused(common::Sprintf("%s is %d bytes long; at most %d are taken", name,
                                              value->size(), most));
        }
    }
    logger::registerSecret(request.token);
    logger::registerSecret(request.password);

    auto building = context.devices->NewDevice(request.ip, request.login, request.password, 0,
                                               registrationSettings(limit));
    auto built = co_await withinDeadline(std::move(building), limit);
    if (!built || !*built) {
        const auto why = built ? built->error().message : late("the miner");
        logger::error().print("server addDevice NewDevice", common::Error{why});
        co_return refused("server addDevice NewDevice" + why);
    }
    const auto device = **built;

    auto checking = device->GetCheckPassword();
    auto accepted = co_await withinDeadline(std::move(checking), limit, device);
    if (!accepted) {
        co_return refused(late("the miner's credential check"));
    }
    if (!*accepted) {
        logger::warning().line("server addDevice CheckPassword", accepted->error());
    }
    if (!*accepted || !**accepted) {
        co_return refused("invalid credentials");
    }

    auto collecting = device->GetPayload();
    auto payload = co_await withinDeadline(std::move(collecting), limit, device);
    if (!payload) {
        logger::warning().print("server addDevice GetPayload", common::Error{late("the miner")});
    } else if (!*payload) {
        logger::warning().print("server addDevice GetPayload", payload->error());
    }
    logger::debug().print(" payload loaded ");
    const auto body = registrationBody(payload && *payload ? **payload : std::string());
    if (!body) {
        logger::error().print(body.error());
        co_return refused(body.error().message);
    }

    // The MAC address first: the registration is noted under it before the cloud is asked.
    auto asking = device->GetMacAddress();
    auto mac = co_await withinDeadline(std::move(asking), limit, device);
    if (!mac || !*mac || (*mac)->empty()) {
        const auto why = !mac   ? late("the miner")
                         : *mac ? std::string("the miner did not tell its MAC address")
                                : (*mac).error().message;
        logger::Println("error in get mac address ", why);
        co_return refused(why);
    }
    const auto macAddress = **mac;
    if (!claims.claim(macAddress)) {
        co_return refused("the miner with MAC address " + macAddress +
                          " is being registered already");
    }
    ClaimedMac claimed(claims, macAddress);

    auto* store = context.store;
    auto findStored = [store, macAddress] { return store->GetDeviceByMac(macAddress); };
    const auto stored = co_await onStore(context, std::move(findStored));
    if (!stored) {
        co_return refused("the store cannot be read: " + stored.error().message);
    }
    if (*stored) {
        co_return refused(
            common::Sprintf("this miner (MAC %s) is managed already as miner %d at %s", macAddress,
                            (*stored)->ID, (*stored)->IP));
    }
    const database::Registration noted{
        .MacAddress = macAddress,
        .IP = request.ip,
        .Model = request.typeCode,
        .TokenKey = request.token,
        .StartedAt = std::chrono::duration_cast<std::chrono::milliseconds>(
                         WallClock::now().time_since_epoch())
                         .count()};
    auto begin = [store, noted] { return store->BeginRegistration(noted); };
    const auto begun = co_await onStore(context, std::move(begin));
    if (!begun) {
        logger::error().print("error in append device to database ", begun.error());
        co_return refused("the miner cannot be stored (" + begun.error().message +
                          "); nothing was sent to the cloud");
    }
    const auto endRegistration = [&]() -> asio::awaitable<void> {
        auto end = [store, macAddress] { return store->EndRegistration(macAddress); };
        co_await onStore(context, std::move(end));
    };

    auto creating = context.cloud->createDevice(request.token, request.typeCode, *body);
    auto created = co_await withinDeadline(std::move(creating), limit);
    if (!created) {
        co_return refused("the cloud did not answer within " + common::formatGoDuration(limit) +
                          "; it may have registered the miner all the same: add it again to "
                          "complete the registration");
    }
    if (!*created) {
        const auto& error = created->error();
        logger::warning().print("error in HTTP where create device ", error);
        logger::warning().print(maskedPayload(*body), "\n\n", request.typeCode);
        if (cloudRefusedForGood(error)) {
            co_await endRegistration();
            co_return refused(error.message);
        }
        co_return refused(error.message +
                          "; the cloud may have registered the miner all the same: add it again "
                          "to complete the registration");
    }
    const auto registered = **created;
    if (registered.DeviceID < 0) {
        co_await endRegistration();
        co_return refused("error in create device on server device id < 0");
    }
    if (registered.Existing) {
        logger::info().format("the cloud has miner %d with MAC address %s already; taking it over",
                              registered.DeviceID, macAddress);
    }

    const database::Device record{.ID = registered.DeviceID,
                                  .JWToken = registered.JWToken,
                                  .MacAddress = macAddress,
                                  .IP = request.ip,
                                  .User = request.login,
                                  .Password = request.password,
                                  .Model = request.typeCode,
                                  .CorrectPassword = true,
                                  .TokenKey = request.token};
    // Takes the registered miner out of the cloud again when it cannot be kept here; true when
    // that worked (nothing is left to complete then).
    const auto undoAtCloud = [&]() -> asio::awaitable<bool> {
        if (registered.Existing) {
            co_return false;
        }
        auto removing = context.cloud->removeDevice(request.token, registered.DeviceID);
        auto removed = co_await withinDeadline(std::move(removing), limit);
        if (!removed || !*removed) {
            co_return false;
        }
        co_await endRegistration();
        co_return true;
    };
    auto complete = [store, record] { return store->CompleteRegistration(record); };
    const auto kept = co_await onStore(context, std::move(complete));
    if (!kept) {
        logger::Println("error in append device to database ", kept.error());
        const bool undone = co_await undoAtCloud();
        co_return refused(
            common::Sprintf("the cloud registered the miner as %d, but it cannot be stored here "
                            "(%s); %s",
                            registered.DeviceID, kept.error().message,
                            undone ? "it was removed from the cloud again"
                                   : "add it again to complete the registration"));
    }

    const auto current = context.controller ? context.controller() : nullptr;
    if (!current) {
        co_return RegistrationOutcome{
            "OK", "stored; the hub starts managing it when its controller starts again"};
    }
    auto handing = current->AddDevice(registered.DeviceID, device);
    auto added = co_await withinDeadline(std::move(handing), limit, current);
    if (!added || (!*added && added->error().message == kControllerClosed)) {
        co_return RegistrationOutcome{
            "OK", "stored; the hub starts managing it when its controller starts again"};
    }
    if (!*added) {
        logger::Println("error in add device to controller ", added->error());
        const auto id = registered.DeviceID;
        auto forget = [store, id] { return store->RemoveDevice(id); };
        co_await onStore(context, std::move(forget));
        const bool undone = co_await undoAtCloud();
        co_return refused("error in add device to controller " + added->error().message +
                          (undone ? "; it was removed from this hub's store and the cloud again"
                                  : "; it was removed from this hub's store again"));
    }
    logger::debug().print(" device added to controller ", registered.DeviceID);
    co_return RegistrationOutcome{"OK", ""};
}

}  // namespace server
