#pragma once

// The route table of the local API and the checks in front of it. Every request first passes
// the host and origin checks (request_guard.h); a listed path with another method answers 405;
// gated routes pass the gate first; every path that is not listed serves the console.

#include <httplib.h>

#include <string>

#include "server/endpoints.h"

namespace server {

class Router {
  public:
    Router(Endpoints& endpoints, std::string machineName)
        : endpoints_(endpoints), machineName_(std::move(machineName)) {}

    void handle(const httplib::Request& request, httplib::Response& response);

  private:
    bool gatePasses(const httplib::Request& request) const;

    Endpoints& endpoints_;
    const std::string machineName_;
};

}  // namespace server
