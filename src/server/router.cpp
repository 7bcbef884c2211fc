#include "server/router.h"

#include <array>
#include <string_view>

#include "database/connector.h"
#include "server/console_files.h"
#include "server/request_guard.h"
#include "server/sessions.h"

namespace server {
namespace {

enum class Access { Open, Gated };

struct Route {
    std::string_view method;
    std::string_view path;
    void (Endpoints::*handler)(Exchange&);
    Access access;
};

constexpr std::array kRoutes = {
    Route{"POST", "/api/v1/devices/authorization", &Endpoints::authorization, Access::Open},
    Route{"GET", "/api/v1/devices/list", &Endpoints::listDevices, Access::Gated},
    Route{"POST", "/api/v1/devices/scan_network", &Endpoints::scanNetwork, Access::Gated},
    Route{"POST", "/api/v1/devices/append", &Endpoints::appendDevices, Access::Gated},
    Route{"DELETE", "/api/v1/devices/remove", &Endpoints::removeDevice, Access::Gated},
    Route{"GET", "/api/v1/logs", &Endpoints::readLog, Access::Gated},
    Route{"GET", "/api/v1/devices/miner_types", &Endpoints::getDeviceTypes, Access::Gated},
    Route{"PATCH", "/api/v1/devices/change_password", &Endpoints::updatePassword, Access::Gated},
    Route{"GET", "/api/v1/list_tokens", &Endpoints::listTokens, Access::Gated},
    Route{"DELETE", "/api/v1/remove_token", &Endpoints::removeToken, Access::Gated},
    Route{"GET", "/api/v1/config", &Endpoints::getConfig, Access::Gated},
    Route{"POST", "/api/v1/config/update", &Endpoints::updateConfig, Access::Gated},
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

bool Router::gatePasses(const httplib::Request& request) const {
    const auto& deps = endpoints_.deps();
    GateRequest gate{.loopback = isLoopbackAddress(request.remote_addr),
                     .apiToken = request.get_header_value("X-API-TOKEN")};
    if (deps.sessions != nullptr) {
        if (const auto id = cookieValue(request.get_header_value("Cookie"), kSessionCookie)) {
            gate.sessionKey = deps.sessions->keyOf(*id);
        }
    }
    return server::gatePasses(deps.store->GetTokens(), gate);
}

void Router::handle(const httplib::Request& request, httplib::Response& response) {
    const auto host = request.get_header_value("Host");
    if (!hostAllowed(host, machineName_)) {
        plainError(response, "host name not allowed", 403);
        return;
    }
    const auto authority =
        host.empty() ? request.local_addr + ":" + std::to_string(request.local_port) : host;
    if (!originAllowed(request.method, request.get_header_value("Origin"), authority)) {
        plainError(response, "cross-origin request not allowed", 403);
        return;
    }

    const auto* route = routeFor(request.path);
    if (route == nullptr) {
        serveConsole(endpoints_.deps().consoleFiles, request, response);
        return;
    }
    if (route->method != request.method) {
        response.status = 405;
        response.set_header("Allow", std::string(route->method));
        return;
    }
    if (route->access == Access::Gated && !gatePasses(request)) {
        response.status = 401;
        return;
    }
    Exchange exchange{request, response};
    (endpoints_.*route->handler)(exchange);
}

}  // namespace server
