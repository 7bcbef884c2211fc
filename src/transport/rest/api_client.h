#pragma once

// The cloud's REST API: five JSON requests under the cloud base URL, authorised by an API token
// in the "X-API-TOKEN" header. Every request has the time limit of the HTTP client it is sent
// through (see makeCloudHttp); nothing is retried here.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/async.h"
#include "common/error.h"
#include "platform/http/client.h"
#include "transport/cloud_link.h"
#include "transport/rest/cloud_api.h"
#include "transport/rest/miner_types_cache.h"
#include "transport/rest/results.h"

namespace platform {
struct BuildSettings;
}

namespace transport {

using namespace std::chrono_literals;

// Performs one HTTP request. The REST client sends through this interface so that a caller can
// give its own transport.
class HttpDoer {
  public:
    virtual ~HttpDoer() = default;
    virtual common::Task<common::Result<http::Response>> Do(http::Request request) = 0;
};

struct CloudSettings {
    std::string baseUrl;  // scheme and host, no trailing slash
    // Limit of one whole request (connect, send, wait, read). The cloud is slow at times and a
    // report period is minutes long, so it is generous; it exists so that a server that never
    // answers cannot hold a routine forever.
    std::chrono::milliseconds requestTimeout = 60s;
    std::string caFile;  // extra CA (PEM) trusted for the cloud; empty: the system's
    // Requests in flight at once, over as many kept connections. A farm's devices report
    // together: the rest wait their turn (each up to requestTimeout) instead of each opening a
    // TLS connection of its own.
    std::size_t maxInFlight = 16;
};

// The base URL, CA file and time limit (--cloud-timeout, whole seconds) from the build
// settings; a time limit that is not a positive number of seconds is an error.
common::Result<CloudSettings> cloudSettingsFrom(const platform::BuildSettings& build);

// The agent's HTTP client set up for the cloud: the time limit, the CA file, no cookies, no
// redirects (a redirect would carry the API token to wherever it points), at most maxInFlight
// requests at a time.
std::shared_ptr<HttpDoer> makeCloudHttp(asio::any_io_executor executor,
                                        const CloudSettings& settings);

class ApiClient final : public CloudApi {
  public:
    // `cache` holds the miner types for getMinerTypes, `link` learns each request's outcome;
    // the process-wide ones unless a test passes its own.
    ApiClient(std::string baseUrl, std::shared_ptr<HttpDoer> http,
              MinerTypesCache& cache = minerTypesCache(), CloudLink& link = cloudLink());

    // One request: "X-API-TOKEN" set when `token` is not empty, "Content-Type: application/json"
    // always. Status 422 fails with "Validation error. <body>"; a status up to 400 gives the
    // body; any other status prints "Bad HTTP status: " and the body on standard output and
    // fails with "Network error. Bad HTTP status: <status>". A transport failure is returned
    // as it is.
    common::Task<common::Result<std::string>> getResult(std::string method, std::string url,
                                                        std::string body, std::string token);
    // getResult, telling a cloud that did not answer from one that refused.
    common::Task<CloudOutcome<std::string>> exchange(std::string method, std::string url,
                                                     std::string body, std::string token);

    common::Task<common::Result<AuthorizationResult>> authorizationCheck(std::string key) override;
    common::Task<CloudOutcome<AuthorizationResult>> checkToken(std::string key) override;
    // The miner types the cloud lists, in its order (Whatsminers included: the hub manages them).
    common::Task<common::Result<std::vector<MinerType>>> loadMinerTypes();
    // As loadMinerTypes, through the cache: loaded once, kept for the life of the process.
    common::Task<common::Result<std::vector<MinerType>>> getMinerTypes() override;
    // A 422 refusal of a MAC address the cloud has registered already, naming that miner
    // ({"errors": {"mac": ...}, "id", "token"}), is that miner, `Existing` set.
    common::Task<common::Result<CreateDeviceResult>> createDevice(std::string apiToken,
                                                                  std::string typeCode,
                                                                  std::string payload) override;
    common::Task<common::Result<SendStatsResult>> sendState(std::string apiToken,
                                                            std::int64_t deviceId,
                                                            std::string payload);
    common::Task<common::Result<RemoveDeviceResult>> removeDevice(std::string apiToken,
                                                                  std::int64_t deviceId) override;

  private:
    // One request; its outcome tells `link_` whether the cloud answered.
    common::Task<common::Result<http::Response>> send(std::string method, std::string url,
                                                      std::string body, std::string token);
    // The status rules of getResult.
    static common::Result<std::string> judged(http::Response response);

    std::string baseUrl_;
    std::shared_ptr<HttpDoer> http_;
    MinerTypesCache& cache_;
    CloudLink& link_;
};

}  // namespace transport
