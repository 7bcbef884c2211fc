#include "device/cgminer/vnish/vnish.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

std::string urlOf(const Cgminer& miner, const std::string& path) {
    return "http://" + miner.host + path;
}

// Sends `request` with the current bearer token; a 401 renews the token and sends once more.
interfaces::Task<http::Response> sendAuthorised(Cgminer& miner, http::Request request) {
    const auto withToken = [&] {
        auto authorised = request;
        authorised.headers.push_back({"Authorization", "Bearer " + miner.bearerToken()});
        return authorised;
    };
    auto first = withToken();
    auto answer = co_await miner.client->send(std::move(first));
    if (!answer || answer->status != 401) {
        co_return answer;
    }
    if (auto renewed = co_await vnishUpdateBearerToken(miner); !renewed) {
        co_return std::unexpected(renewed.error());
    }
    auto second = withToken();
    auto retried = co_await miner.client->send(std::move(second));
    co_return retried;
}

}  // namespace

interfaces::StatusTask vnishUpdateBearerToken(Cgminer& miner) {
    Json body = Json::object();
    body["pw"] = miner.password();
    std::string encoded;
    try {
        encoded = body.dump();
    } catch (const Json::exception& error) {
        co_return common::fail(error.what());
    }
    http::Request request{.method = "POST",
                          .url = urlOf(miner, "/api/v1/unlock"),
                          .headers = {{"Content-Type", "application/json"}},
                          .body = std::move(encoded)};
    auto answer = co_await miner.client->send(std::move(request));
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    Json decoded;
    try {
        decoded = Json::parse(answer->body);
    } catch (const Json::exception& error) {
        logger::error().print("Cgminer, vnishUpdateBearerToken NewDecoder", error.what());
        co_return common::fail(error.what());
    }
    const auto token = decoded.is_object() ? decoded.find("token") : decoded.end();
    if (!decoded.is_object() || token == decoded.end() || !token->is_string()) {
        constexpr auto kNoToken = "Cgminer, vnishUpdateBearerToken token not found";
        logger::error().print(kNoToken);
        co_return common::fail(kNoToken);
    }
    miner.setBearerToken(token->get<std::string>());
    co_return common::ok();
}

interfaces::Task<std::string> vnishGet(Cgminer& miner, std::string path) {
    http::Request request{.url = urlOf(miner, path)};
    auto answer = co_await sendAuthorised(miner, std::move(request));
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    co_return std::move(answer->body);
}

interfaces::Task<Json> vnishGetQueryInterface(Cgminer& miner, std::string path) {
    const auto url = urlOf(miner, path);
    auto body = co_await vnishGet(miner, std::move(path));
    if (!body) {
        logger::debug().print("vnishGet ReadAll ", url, body.error());
        co_return std::unexpected(body.error());
    }
    try {
        co_return Json::parse(*body);
    } catch (const Json::exception& error) {
        logger::debug().print("vnishGetQuery ", url, error.what());
        co_return common::fail(error.what());
    }
}

interfaces::Task<Json> vnishGetQuery(Cgminer& miner, std::string path) {
    auto value = co_await miner.vnishGetReadQueryMas(std::move(path));
    if (!value) {
        logger::debug().print("Error calling vnishGetQueryInterface: ", value.error());
        co_return std::unexpected(value.error());
    }
    if (!value->is_object()) {
        logger::debug().print("vnishGetQuery answer is not an object: ", value->type_name());
        co_return Json::object();
    }
    co_return std::move(*value);
}

interfaces::Task<Json> vnishPostQuery(Cgminer& miner, std::string path, Json body) {
    std::string encoded;
    try {
        encoded = body.dump();
    } catch (const Json::exception& error) {
        co_return common::fail(error.what());
    }
    const auto url = urlOf(miner, path);
    http::Request request{.method = "POST",
                          .url = url,
                          .headers = {{"Content-Type", "application/json"}},
                          .body = std::move(encoded)};
    auto answer = co_await sendAuthorised(miner, std::move(request));
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    logger::debug().print("vnishPostQuery", url, "result ", answer->body);
    try {
        auto decoded = Json::parse(answer->body);
        if (!decoded.is_object()) {
            throw Json::type_error::create(302, "answer is not a JSON object", nullptr);
        }
        co_return decoded;
    } catch (const Json::exception& error) {
        logger::error().print("Cgminer, vnishPostQuery Unmarshal", error.what());
        co_return common::fail(error.what());
    }
}

interfaces::Task<std::string> vnishGetDeviceType(Cgminer& miner) {
    auto info = co_await miner.vnishGetReadQuery("/api/v1/info");
    if (!info) {
        co_return std::unexpected(info.error());
    }
    const auto model = info->find("miner");
    if (model == info->end() || !model->is_string()) {
        co_return common::fail("miner info not found");
    }
    co_return model->get<std::string>();
}

}  // namespace cgminer
