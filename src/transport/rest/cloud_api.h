#pragma once

// What the local service asks of the cloud's REST API. The REST client (api_client.h) is the
// agent's; a test gives its own. Header-only: the service holds it without linking the transport.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/async.h"
#include "common/error.h"
#include "transport/rest/results.h"

namespace transport {

class CloudApi {
  public:
    virtual ~CloudApi() = default;

    // Checks an API token; the message is "Authorization successful." for a good one.
    virtual common::Task<common::Result<AuthorizationResult>> authorizationCheck(
        std::string key) = 0;
    // authorizationCheck, and whether the cloud answered at all (a cloud that refused a key
    // answered; one that could not be reached did not).
    virtual common::Task<CloudOutcome<AuthorizationResult>> checkToken(std::string key) {
        auto checking = authorizationCheck(std::move(key));
        auto result = co_await std::move(checking);
        CloudOutcome<AuthorizationResult> checked{.result = std::move(result), .reached = true};
        co_return checked;
    }
    // Registers a miner under `apiToken` with its payload (JSON).
    virtual common::Task<common::Result<CreateDeviceResult>> createDevice(std::string apiToken,
                                                                          std::string typeCode,
                                                                          std::string payload) = 0;
    // The cloud's miner types, through the process-wide cache.
    virtual common::Task<common::Result<std::vector<MinerType>>> getMinerTypes() = 0;
    // An empty `apiToken` sends no token header.
    virtual common::Task<common::Result<RemoveDeviceResult>> removeDevice(
        std::string apiToken, std::int64_t deviceId) = 0;
};

}  // namespace transport
