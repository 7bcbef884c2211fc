// Registering miners: build the device, check its credentials, collect its state, register it
// at the cloud, store it and hand it to the controller. A failure after the cloud registered
// the miner leaves it registered there but not managed here; nothing is undone.

#include <chrono>

#include "database/connector.h"
#include "logger/logger.h"
#include "logger/stdout.h"
#include "server/endpoints.h"
#include "server/loop_bridge.h"
#include "server/request_body.h"

namespace server {
namespace {

// Devices being registered get generous limits and both switches on.
device::ConfigDevice registrationSettings() {
    return {.TimeoutRequest = std::chrono::seconds(300),
            .TimeoutCacheLog = std::chrono::seconds(300),
            .WhatsminerDownloadLog = true,
            .LoadingARP = true};
}

// The payload as the cloud receives it at registration: the same members, sorted, with "hub".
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

}  // namespace

common::Status Endpoints::addDevice(const std::string& apiToken, const std::string& address,
                                    const std::string& login, const std::string& password,
                                    const std::string& typeCode) {
    logger::registerSecret(apiToken);
    logger::registerSecret(password);
    const auto built = awaitOnLoop(
        deps_.loop, deps_.devices->NewDevice(address, login, password, 0, registrationSettings()));
    if (!built) {
        logger::error().print("server addDevice NewDevice", built.error());
        return common::fail("server addDevice NewDevice" + built.error().message);
    }
    const auto device = *built;

    const auto accepted = awaitOnLoop(deps_.loop, device->GetCheckPassword());
    if (!accepted) {
        logger::warning().line("server addDevice CheckPassword", accepted.error());
    }
    if (!accepted || !*accepted) {
        return common::fail("invalid credentials");
    }

    auto payload = awaitOnLoop(deps_.loop, device->GetPayload());
    if (!payload) {
        logger::warning().print("server addDevice GetPayload", payload.error());
    }
    logger::debug().print(" payload loaded ");
    const auto body = registrationBody(payload.value_or(std::string()));
    if (!body) {
        logger::error().print(body.error());
        return std::unexpected(body.error());
    }

    const auto created =
        awaitOnLoop(deps_.loop, deps_.cloud->CreateDevice(apiToken, typeCode, *body));
    if (!created) {
        logger::warning().print("error in HTTP where create device ", created.error());
        logger::warning().print(*body, "\n\n", typeCode);
        return std::unexpected(created.error());
    }
    if (created->DeviceID < 0) {
        return common::fail("error in create device on server device id < 0");
    }

    const auto mac = awaitOnLoop(deps_.loop, device->GetMacAddress());
    if (!mac) {
        logger::Println("error in get mac address ", mac.error());
        return std::unexpected(mac.error());
    }
    const auto stored = deps_.store->AppendDevice(created->DeviceID, address, login, password,
                                                  created->JWToken, typeCode, *mac, apiToken);
    if (!stored) {
        logger::Println("error in append device to database ", stored.error());
        return stored;
    }
    const auto current = controller();
    // The controller takes the device as built here: no second detection, no third collection.
    const auto added = current
                           ? awaitOnLoop(deps_.loop, current->AddDevice(created->DeviceID, device))
                           : common::Status(common::fail("no device controller"));
    if (!added) {
        logger::Println("error in add device to controller ", added.error());
        return added;
    }
    logger::debug().print(" device added to controller ", created->DeviceID);
    return common::ok();
}

void Endpoints::appendDevices(Exchange& exchange) {
    BodyReader body(exchange.request.body);
    const auto items = body.root().objects("devices");
    struct Item {
        std::string ip, login, password, typeCode, token;
    };
    std::vector<Item> requested;
    for (const auto& item : items) {
        requested.push_back({item.text("ip"), item.text("login"), item.text("password"),
                             item.text("type_code"), item.text("token")});
    }
    if (body.error()) {
        logger::debug().print(*body.error());
    }

    std::vector<Json> results;
    for (const auto& item : requested) {
        const auto added = addDevice(item.token, item.ip, item.login, item.password, item.typeCode);
        if (added) {
            results.push_back(Json{{"ip", item.ip}, {"status", "OK"}, {"message", ""}});
        } else {
            logger::error().print("problem in add device:", added.error());
            results.push_back(
                Json{{"ip", item.ip}, {"status", "ERROR"}, {"message", added.error().message}});
        }
    }
    exchange.setStatus(200);
    renderJSON(exchange, Json{{"result", {{"devices", listOrNull(results)}}}});
}

}  // namespace server
