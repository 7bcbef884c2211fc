#pragma once

// The route table of the local API and the checks in front of it.
//
// From the request's head alone, on the event loop: exactly one Host header naming this machine
// and at most one Origin, which a state-changing request must carry from this service itself
// (request_guard.h); a listed path with another method answers 405; every path that is not
// listed serves the console. Only what is left, the API routes, has its body read (up to the
// route's own limit) and goes to a request thread, where gated routes pass the gate first.

#include <cstddef>
#include <optional>
#include <string>

#include "server/endpoints.h"
#include "server/http_message.h"

namespace server {

class Router {
  public:
    Router(Endpoints& endpoints, std::string machineName)
        : endpoints_(endpoints), machineName_(std::move(machineName)) {}

    // The answer when the head decides it; nothing when an API route is to handle the request.
    std::optional<Response> answerHead(const Request& head) const;
    // The largest body the request's route reads.
    std::size_t bodyLimit(const Request& head) const;
    // The largest body of any route.
    std::size_t largestBody() const;
    // The gate and the route's handler, on a request thread (may block).
    void handle(Request& request, Response& response);

  private:
    // `scrape`: the scrape's gate, open to loopback even before a token is stored.
    bool gatePasses(const Request& request, bool scrape) const;

    Endpoints& endpoints_;
    const std::string machineName_;
};

}  // namespace server
