// Registering miners: the request's miners join the registration queue (registration_queue.h)
// and the answer is made on the event loop once every one of them has an outcome.

#include "logger/logger.h"
#include "server/endpoints.h"
#include "server/registration_queue.h"
#include "server/request_body.h"

namespace server {
namespace {

Json outcomesJson(const RegistrationBatch& batch) {
    const auto outcomes = batch.outcomes();
    std::vector<Json> results;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        results.push_back(Json{{"ip", batch.requests()[i].ip},
                               {"status", outcomes[i].status},
                               {"message", outcomes[i].message}});
    }
    return Json{{"result", {{"devices", listOrNull(results)}}}};
}

// Waits, on the connection's strand, until every miner of the batch has an outcome or the
// service shuts down (looked at every `poll`; the miners still under way are answered PENDING
// then).
asio::awaitable<void> answerWhenDone(std::shared_ptr<RegistrationBatch> batch,
                                     std::chrono::milliseconds poll, Response& response,
                                     std::function<bool()> stopping) {
    while (!batch->done() && !stopping()) {
        co_await batch->waitDone(poll);
    }
    const Request none;
    Exchange exchange{none, response};
    exchange.setStatus(200);
    renderJSON(exchange, outcomesJson(*batch));
}

}  // namespace

void Endpoints::appendDevices(Exchange& exchange) {
    BodyReader body(exchange.request.body);
    std::vector<RegistrationRequest> requested;
    for (const auto& item : body.root().objects("devices")) {
        requested.push_back({item.text("ip"), item.text("login"), item.text("password"),
                             item.text("type_code"), item.text("token")});
    }
    if (body.error()) {
        logger::debug().print(*body.error());
    }
    if (requested.empty()) {
        exchange.setStatus(200);
        renderJSON(exchange, Json{{"result", {{"devices", nullptr}}}});
        return;
    }
    const RegistrationContext context{.store = deps_.store,
                                      .cloud = deps_.cloud,
                                      .devices = deps_.devices,
                                      .controller = deps_.controller,
                                      .blocking = deps_.blocking,
                                      .options = deps_.registration};
    auto batch = registrations_->submit(std::move(requested), context);
    if (!batch) {
        exchange.setStatus(503);
        renderJSON(exchange, Json{{"message", batch.error().message}});
        return;
    }
    exchange.response.finishOnLoop = [batch = *batch, poll = deps_.registration.pollInterval](
                                         Response& response, std::function<bool()> stopping) {
        return answerWhenDone(batch, poll, response, std::move(stopping));
    };
}

}  // namespace server
