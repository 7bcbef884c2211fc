// Listing and removing managed miners, the cloud's miner types and credential changes.

#include "database/connector.h"
#include "logger/logger.h"
#include "logger/stdout.h"
#include "server/endpoints.h"
#include "server/loop_bridge.h"
#include "server/registration_queue.h"
#include "server/request_body.h"

namespace server {
namespace {

asio::awaitable<void> removeFromController(std::shared_ptr<Controller> controller,
                                           std::int64_t id) {
    co_await controller->RemoveDevice(id);
}

void answerMessage(Exchange& exchange, int status, const char* message) {
    exchange.setStatus(status);
    renderJSON(exchange, Json{{"message", message}});
}

}  // namespace

Endpoints::Endpoints(Dependencies deps)
    : deps_(std::move(deps)),
      registrations_(deps_.registrations
                         ? deps_.registrations
                         : std::make_shared<RegistrationQueue>(deps_.loop, deps_.registration)) {}

std::shared_ptr<Controller> Endpoints::controller() const {
    return deps_.controller ? deps_.controller() : nullptr;
}

void Endpoints::listDevices(Exchange& exchange) {
    std::vector<Json> devices;
    for (const auto& device : deps_.store->GetDevices()) {
        devices.push_back(Json{{"id", device.ID},
                               {"ip", device.IP},
                               {"model", device.Model},
                               {"mac", device.MacAddress},
                               {"correct_password", device.CorrectPassword},
                               {"token", device.TokenKey}});
    }
    exchange.setStatus(200);
    renderJSON(exchange, Json{{"result", {{"devices", listOrNull(devices)}}}});
}

void Endpoints::removeDevice(Exchange& exchange) {
    BodyReader body(exchange.request.body);
    const auto id = body.root().integer("id");
    if (body.error()) {
        logger::debug().print(*body.error());
    }
    const auto stored = deps_.store->GetDevice(id);
    if (!stored) {
        logger::Println("don't have device:", stored.error());
        return;
    }
    // A device that is not stored reads back empty: the cloud is asked without a token.
    const auto removed = awaitOnLoop(deps_.loop, deps_.cloud->removeDevice(stored->TokenKey, id));
    if (!removed) {
        logger::error().print("deletion error", removed.error());
    }
    const auto deleted = deps_.store->RemoveDevice(id);
    if (!deleted) {
        logger::error().print("deletion from database error", deleted.error());
    }
    // The answer does not wait for the device's routines to stop.
    if (auto current = controller()) {
        asio::co_spawn(deps_.loop, removeFromController(std::move(current), id), asio::detached);
    }
    if (!deleted) {
        // Whatever the cloud said, the miner is still in this hub's store.
        exchange.setStatus(500);
        renderJSON(exchange,
                   Json{{"result", ""},
                        {"message", (removed ? std::string("the cloud removed the miner, but ")
                                             : std::string("the miner is still registered at the "
                                                           "cloud, and ")) +
                                        "this hub could not remove it from its store: " +
                                        deleted.error().message}});
        return;
    }
    renderJSON(exchange, Json{{"result", removed ? removed->Message : std::string()}});
}

void Endpoints::getDeviceTypes(Exchange& exchange) {
    const auto types = awaitOnLoop(deps_.loop, deps_.cloud->getMinerTypes());
    if (!types) {
        exchange.setStatus(404);
        logger::error().print("authorization not performed");
        renderJSON(exchange, Json{{"result", nullptr}, {"status", "Not Found"}});
        return;
    }
    Json list = Json::array();
    for (const auto& type : *types) {
        list.push_back(Json{{"id", type.ID}, {"title", type.Title}, {"code", type.Code}});
    }
    exchange.setStatus(200);
    renderJSON(exchange, Json{{"result", list}, {"status", "OK"}});
}

void Endpoints::updatePassword(Exchange& exchange) {
    BodyReader body(exchange.request.body);
    const auto request = body.root();
    const auto id = request.integer("id");
    const auto password = request.text("password");
    const auto login = request.text("login");
    if (body.error()) {
        logger::debug().print(*body.error());
        return;
    }
    const auto stored = deps_.store->GetDevice(id);
    if (!stored) {
        answerMessage(exchange, 400, "not found database");
        return;
    }
    const auto confirmed =
        awaitOnLoop(deps_.loop, deps_.devices->CheckPassword(stored->IP, password));
    if (!confirmed) {
        logger::warning().print(confirmed.error());
        answerMessage(exchange, 400, "Invalid credentials");
        return;
    }
    if (!*confirmed) {
        answerMessage(exchange, 200, "");
        return;
    }
    if (const auto changed = deps_.store->ChangeDevicePassword(id, login, password); !changed) {
        logger::error().print("don't change password:", changed.error());
        answerMessage(exchange, 400, "error change password in database");
        return;
    }
    if (const auto marked = deps_.store->ChangeCorrectPassword(id, true); !marked) {
        logger::error().print("don't change  correct password:", marked.error());
        answerMessage(exchange, 400, "error correct password in database");
        return;
    }
    const auto current = controller();
    const auto restarted = current ? awaitOnLoop(deps_.loop, current->RestartDeviceByID(id))
                                   : common::Status(common::fail("no device controller"));
    if (!restarted) {
        logger::error().print("restart error");
        answerMessage(exchange, 400, "error restart device");
        return;
    }
    answerMessage(exchange, 200, "OK");
}

}  // namespace server
