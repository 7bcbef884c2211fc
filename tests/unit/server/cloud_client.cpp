/*
 * Runs the cloud's REST calls over an HTTP client and turns the JSON answers into the server's
 * result types. The calls share one path: each picks a method, a URL path and a token, awaits
 * `exchange`, hands its error on unchanged, and otherwise parses the body it returned. `exchange`
 * is the one place that adds the base URL and headers and that turns transport failures and HTTP
 * statuses into errors.
 */
#include "cloud_client.h"

#include <nlohmann/json.hpp>

namespace server_test {

asio::awaitable<common::Result<std::string>> HttpCloud::exchange(std::string method,
                                                                 std::string path,
                                                                 std::optional<std::string> body,
                                                                 std::string token) {
    http::Request request;
    request.method = std::move(method);
    request.url = base_ + path;
    request.body = std::move(body);
    request.headers.push_back({"Content-Type", "application/json"});
    // An empty token leaves the header out altogether, which is how `GetMinerTypes` asks without
    // credentials.
    if (!token.empty()) {
        request.headers.push_back({"X-API-TOKEN", token});
    }
    auto response = co_await client_->send(std::move(request));
    if (!response) {
        co_return std::unexpected(response.error());
    }
    // This status is tested before the general one below so that the cloud's own explanation, in
    // the body, reaches the caller; the general message carries only the number.
    if (response->status == 422) {
        co_return common::fail("Validation error. " + response->body);
    }
    if (response->status > 400) {
        co_return common::fail("Network error. Bad HTTP status: " +
                               std::to_string(response->status));
    }
    co_return response->body;
}

asio::awaitable<common::Result<server::AuthorizationResult>> HttpCloud::AuthorizationCheck(
    std::string key) {
    auto body = co_await exchange("GET", "/api/v1/auth/hub/check-token", std::nullopt, key);
    if (!body) {
        co_return std::unexpected(body.error());
    }
    const auto json = nlohmann::json::parse(*body);
    // A member missing from the answer becomes an empty string, not an error.
    co_return server::AuthorizationResult{json.value("message", ""),
                                          json.value("workspace_name", "")};
}

asio::awaitable<common::Result<server::CreateDeviceResult>> HttpCloud::CreateDevice(
    std::string apiToken, std::string typeCode, std::string payload) {
    auto body = co_await exchange("POST", "/api/v1/miners/create/" + typeCode, std::move(payload),
                                  apiToken);
    if (!body) {
        co_return std::unexpected(body.error());
    }
    const auto json = nlohmann::json::parse(*body);
    // The default is spelled as a 64-bit zero because `value` returns the type of its default; a
    // plain 0 would narrow the identifier to int.
    co_return server::CreateDeviceResult{json.value("id", std::int64_t{0}),
                                         json.value("token", "")};
}

asio::awaitable<common::Result<server::MinerTypes>> HttpCloud::GetMinerTypes() {
    auto body = co_await exchange("GET", "/api/v1/miner-types", std::nullopt, "");
    if (!body) {
        co_return std::unexpected(body.error());
    }
    server::MinerTypes types;
    for (const auto& entry : nlohmann::json::parse(*body)) {
        types.push_back({entry.value("id", 0), entry.value("title", ""), entry.value("code", "")});
    }
    co_return types;
}

asio::awaitable<common::Result<server::RemoveDeviceResult>> HttpCloud::RemoveDevice(
    std::string apiToken, std::int64_t id) {
    auto body = co_await exchange("DELETE", "/api/v1/miners/destroy/" + std::to_string(id),
                                  std::nullopt, apiToken);
    if (!body) {
        co_return std::unexpected(body.error());
    }
    co_return server::RemoveDeviceResult{nlohmann::json::parse(*body).value("message", "")};
}

}  // namespace server_test
