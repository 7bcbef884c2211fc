#include "transport/rest/api_client.h"

#include <charconv>

#include "common/go_format.h"
#include "logger/stdout.h"
#include "platform/build_settings.h"
#include "transport/rest/request_limiter.h"

namespace transport {

namespace {

class CloudHttp final : public HttpDoer {
  public:
    CloudHttp(std::shared_ptr<http::Client> client, std::shared_ptr<RequestLimiter> turns,
              std::chrono::nanoseconds turnWait)
        : client_(std::move(client)), turns_(std::move(turns)), turnWait_(turnWait) {}

    common::Task<common::Result<http::Response>> Do(http::Request request) override {
        const auto turn = co_await turns_->acquire(turnWait_);
        if (!turn) {
            co_return common::fail(http::methodWord(request.method) + " \"" + request.url +
                                   "\": " + turn.error().message);
        }
        co_return co_await client_->send(std::move(request));
    }

  private:
    std::shared_ptr<http::Client> client_;
    std::shared_ptr<RequestLimiter> turns_;
    std::chrono::nanoseconds turnWait_;
};

template <class Record, class Decode>
common::Task<common::Result<Record>> decoded(common::Task<common::Result<std::string>> request,
                                             Decode decode) {
    auto body = co_await std::move(request);
    if (!body) {
        co_return std::unexpected(body.error());
    }
    co_return decode(*body);
}

// `text` as one path segment: every byte but the unreserved ones percent-encoded, and a segment
// of dots alone ("..") encoded too, so that no client or server on the way reads it as a step
// up the path.
std::string pathSegment(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const bool dotsOnly = !text.empty() && text.find_first_not_of('.') == std::string_view::npos;
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '~' ||
                                (c == '.' && !dotsOnly);
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

}  // namespace

common::Result<CloudSettings> cloudSettingsFrom(const platform::BuildSettings& build) {
    CloudSettings settings{.baseUrl = build.cloudUrl, .caFile = build.caFile};
    if (build.cloudTimeout.empty()) {
        return settings;
    }
    long seconds = 0;
    const auto* end = build.cloudTimeout.data() + build.cloudTimeout.size();
    auto [stop, ec] = std::from_chars(build.cloudTimeout.data(), end, seconds);
    if (ec != std::errc{} || stop != end || seconds <= 0 || seconds > 86400) {
        return common::fail("cloud time-out must be a whole number of seconds from 1 to 86400: " +
                            build.cloudTimeout);
    }
    settings.requestTimeout = std::chrono::seconds(seconds);
    return settings;
}

std::shared_ptr<HttpDoer> makeCloudHttp(asio::any_io_executor executor,
                                        const CloudSettings& settings) {
    auto client = http::Client::create(
        executor, http::ClientOptions{
                      .timeout = settings.requestTimeout,
                      .caFile = settings.caFile,
                      .keepCookies = false,
                      .followRedirects = false,
                      .maxBodyBytes = 8 * 1024 * 1024,
                      .keptConnections = static_cast<long>(settings.maxInFlight),
                  });
    return std::make_shared<CloudHttp>(std::move(client),
                                       RequestLimiter::create(executor, settings.maxInFlight),
                                       settings.requestTimeout);
}

ApiClient::ApiClient(std::string baseUrl, std::shared_ptr<HttpDoer> http, MinerTypesCache& cache,
                     CloudLink& link)
    : baseUrl_(std::move(baseUrl)), http_(std::move(http)), cache_(cache), link_(link) {}

common::Task<common::Result<http::Response>> ApiClient::send(std::string method, std::string url,
                                                             std::string body, std::string token) {
    http::Request request{.method = std::move(method), .url = std::move(url)};
    if (!body.empty()) {
        request.body = std::move(body);
    }
    if (!token.empty()) {
        logger::registerSecret(token);
        request.headers.push_back({"X-API-TOKEN", std::move(token)});
    }
    request.headers.push_back({"Content-Type", "application/json"});
    auto response = co_await http_->Do(std::move(request));
    // No answer or a server failure: the cloud cannot be reached; any other answer reached it.
    if (!response) {
        link_.unreachable(response.error().message);
    } else if (response->status >= 500) {
        link_.unreachable(common::Sprintf("Network error. Bad HTTP status: %d", response->status));
    } else {
        link_.reached();
    }
    co_return response;
}

common::Result<std::string> ApiClient::judged(http::Response response) {
    if (response.status == 422) {
        return common::fail(common::Sprintf("Validation error. %s", response.body));
    }
    if (response.status <= 400) {
        return std::move(response.body);
    }
    logger::Println("Bad HTTP status: ", response.body);
    return common::fail(common::Sprintf("Network error. Bad HTTP status: %d", response.status));
}

common::Task<common::Result<std::string>> ApiClient::getResult(std::string method, std::string url,
                                                               std::string body,
                                                               std::string token) {
    // (g++ 12: the task is named, not built inside the co_await expression.)
    auto request = exchange(std::move(method), std::move(url), std::move(body), std::move(token));
    auto outcome = co_await std::move(request);
    co_return std::move(outcome.result);
}

common::Task<CloudOutcome<std::string>> ApiClient::exchange(std::string method, std::string url,
                                                            std::string body, std::string token) {
    auto request = send(std::move(method), std::move(url), std::move(body), std::move(token));
    auto response = co_await std::move(request);
    CloudOutcome<std::string> outcome{.result = std::unexpected(common::Error{}), .reached = false};
    if (!response) {
        outcome.result = std::unexpected(std::move(response.error()));
        co_return outcome;
    }
    outcome.reached = response->status < 500;
    outcome.result = judged(std::move(*response));
    co_return outcome;
}

common::Task<common::Result<AuthorizationResult>> ApiClient::authorizationCheck(std::string key) {
    auto checking = checkToken(std::move(key));
    auto checked = co_await std::move(checking);
    co_return std::move(checked.result);
}

common::Task<CloudOutcome<AuthorizationResult>> ApiClient::checkToken(std::string key) {
    auto request = exchange("GET", baseUrl_ + "/api/v1/auth/hub/check-token", "", std::move(key));
    auto answer = co_await std::move(request);
    CloudOutcome<AuthorizationResult> checked{.result = std::unexpected(common::Error{}),
                                              .reached = answer.reached};
    if (answer.result) {
        checked.result = decodeAuthorizationResult(*answer.result);
    } else {
        checked.result = std::unexpected(std::move(answer.result.error()));
    }
    co_return checked;
}

common::Task<common::Result<std::vector<MinerType>>> ApiClient::loadMinerTypes() {
    auto body = co_await getResult("GET", baseUrl_ + "/api/v1/miner-types", "", "");
    if (!body) {
        co_return std::unexpected(body.error());
    }
    auto types = decodeMinerTypes(*body);
    if (!types) {
        co_return std::unexpected(types.error());
    }
    co_return std::move(*types);
}

common::Task<common::Result<std::vector<MinerType>>> ApiClient::getMinerTypes() {
    return cache_.get([this] { return loadMinerTypes(); });
}

common::Task<common::Result<CreateDeviceResult>> ApiClient::createDevice(std::string apiToken,
                                                                         std::string typeCode,
                                                                         std::string payload) {
    auto response =
        co_await send("POST", baseUrl_ + "/api/v1/miners/create/" + pathSegment(typeCode),
                      std::move(payload), std::move(apiToken));
    if (!response) {
        co_return std::unexpected(response.error());
    }
    if (response->status == 422) {
        if (auto existing = decodeAlreadyRegistered(response->body)) {
            logger::registerSecret(existing->JWToken);
            co_return std::move(*existing);
        }
    }
    auto body = judged(std::move(*response));
    if (!body) {
        co_return std::unexpected(body.error());
    }
    auto created = decodeCreateDeviceResult(*body);
    if (created) {
        logger::registerSecret(created->JWToken);
    }
    co_return created;
}

common::Task<common::Result<SendStatsResult>> ApiClient::sendState(std::string apiToken,
                                                                   std::int64_t deviceId,
                                                                   std::string payload) {
    return decoded<SendStatsResult>(
        getResult("PATCH", baseUrl_ + "/api/v1/miners/update/" + std::to_string(deviceId),
                  std::move(payload), std::move(apiToken)),
        decodeSendStatsResult);
}

common::Task<common::Result<RemoveDeviceResult>> ApiClient::removeDevice(std::string apiToken,
                                                                         std::int64_t deviceId) {
    return decoded<RemoveDeviceResult>(
        getResult("DELETE", baseUrl_ + "/api/v1/miners/destroy/" + std::to_string(deviceId), "",
                  std::move(apiToken)),
        decodeRemoveDeviceResult);
}

}  // namespace transport
