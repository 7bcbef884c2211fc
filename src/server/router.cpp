#include "server/router.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "database/connector.h"
#include "server/console_files.h"
#include "server/request_guard.h"
#include "server/sessions.h"

namespace server {
namespace {

// Scrape: gated, but open to loopback even before a token is stored.
enum class Access { Open, Gated, Scrape };

// What each route's body needs: a key or an identifier, a settings row, the scan's address
// items, the miners to register (a few hundred rows at most).
constexpr std::size_t kNoBody = 0;
constexpr std::size_t kSmallObject = 8 * 1024;
constexpr std::size_t kScanItems = 64 * 1024;
constexpr std::size_t kMinerList = 1024 * 1024;

struct Route {
    std::string_view method;
    std::string_view path;
    void (Endpoints::*handler)(Exchange&);
    Access access;
    std::size_t bodyLimit;
};

constexpr std::array kRoutes = {
    Route{"POST", "/api/v1/devices/authorization", &Endpoints::authorization, Access::Open,
          kSmallObject},
    Route{"GET", "/api/v1/devices/list", &Endpoints::listDevices, Access::Gated, kNoBody},
    Route{"POST", "/api/v1/devices/scan_network", &Endpoints::scanNetwork, Access::Gated,
          kScanItems},
    Route{"POST", "/api/v1/devices/append", &Endpoints::appendDevices, Access::Gated, kMinerList},
    Route{"DELETE", "/api/v1/devices/remove", &Endpoints::removeDevice, Access::Gated,
          kSmallObject},
    Route{"GET", "/api/v1/logs", &Endpoints::readLog, Access::Gated, kNoBody},
    Route{"GET", "/api/v1/devices/miner_types", &Endpoints::getDeviceTypes, Access::Gated, kNoBody},
    Route{"PATCH", "/api/v1/devices/change_password", &Endpoints::updatePassword, Access::Gated,
          kSmallObject},
    Route{"GET", "/api/v1/list_tokens", &Endpoints::listTokens, Access::Gated, kNoBody},
    Route{"DELETE", "/api/v1/remove_token", &Endpoints::removeToken, Access::Gated, kSmallObject},
    Route{"GET", "/api/v1/config", &Endpoints::getConfig, Access::Gated, kNoBody},
    Route{"POST", "/api/v1/config/update", &Endpoints::updateConfig, Access::Gated, kSmallObject},
    // Beside the console's original calls: live state, scans as jobs, the log in pages, what
    // the console needs to know before sign-in, and the Prometheus scrape.
    Route{"GET", "/api/v1/devices/state", &Endpoints::liveState, Access::Gated, kNoBody},
    Route{"POST", "/api/v1/scan/start", &Endpoints::startScan, Access::Gated, kScanItems},
    Route{"GET", "/api/v1/scan/progress", &Endpoints::scanProgress, Access::Gated, kNoBody},
    Route{"POST", "/api/v1/scan/cancel", &Endpoints::cancelScan, Access::Gated, kSmallObject},
    Route{"GET", "/api/v1/logs/page", &Endpoints::readLogPage, Access::Gated, kNoBody},
    Route{"GET", "/api/v1/console", &Endpoints::consoleSettings, Access::Open, kNoBody},
    Route{"GET", "/metrics", &Endpoints::metrics, Access::Scrape, kNoBody},
    // The page of one miner and actions on miners.
    Route{"GET", "/api/v1/devices/detail", &Endpoints::minerDetail, Access::Gated, kNoBody},
    Route{"POST", "/api/v1/devices/command", &Endpoints::deviceCommand, Access::Gated, kScanItems},
    // The miners' history for the console's charts.
    Route{"GET", "/api/v1/history/miner", &Endpoints::minerHistory, Access::Gated, kNoBody},
    Route{"GET", "/api/v1/history/farm", &Endpoints::farmHistory, Access::Gated, kNoBody},
};

const Route* routeFor(std::string_view path) {
    for (const auto& route : kRoutes) {
        if (route.path == path) {
            return &route;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<Response> Router::answerHead(const Request& head) const {
    Response response;
    if (head.count("Host") != 1) {
        plainError(response, "invalid Host header", 400);
        return response;
    }
    const auto host = head.header("Host");
    switch (judgeHost(host, machineName_)) {
        case HostVerdict::Allowed:
            break;
        case HostVerdict::Malformed:
            plainError(response, "invalid Host header", 400);
            return response;
        case HostVerdict::Foreign:
            plainError(response, "host name not allowed", 403);
            return response;
    }
    if (head.count("Origin") > 1) {
        plainError(response, "invalid Origin header", 400);
        return response;
    }
    if (!originAllowed(head.method, head.header("Origin"), host)) {
        plainError(response, "cross-origin request not allowed", 403);
        return response;
    }

    const auto* route = routeFor(head.path);
    if (route == nullptr) {
        serveConsole(endpoints_.deps().consoleFiles, head, response);
        return response;
    }
    if (route->method != head.method) {
        response.status = 405;
        response.setHeader("Allow", std::string(route->method));
        return response;
    }
    return std::nullopt;
}

std::size_t Router::bodyLimit(const Request& head) const {
    const auto* route = routeFor(head.path);
    return route != nullptr ? route->bodyLimit : kNoBody;
}

std::size_t Router::largestBody() const {
    return std::ranges::max(kRoutes, {}, &Route::bodyLimit).bodyLimit;
}

bool Router::gatePasses(const Request& request, bool scrape) const {
    const auto& deps = endpoints_.deps();
    const auto gate = gateRequestOf(request, deps.sessions);
    if (scrape && gate.loopback) {
        return true;  // a local scrape, even before a token is stored
    }
    return server::gatePasses(deps.store->GetTokens(), gate);
}

void Router::handle(Request& request, Response& response) {
    const auto* route = routeFor(request.path);
    if (route == nullptr || route->method != request.method) {
        return;  // answered from the head
    }
    if (route->access != Access::Open && !gatePasses(request, route->access == Access::Scrape)) {
        response.status = 401;
        return;
    }
    Exchange exchange{request, response};
    (endpoints_.*route->handler)(exchange);
}

}  // namespace server
