/*
 * Starts the tool, takes its addresses from the first line of its output, and turns every later
 * call into one HTTP request to the control address. A start that fails leaves a text in failure_
 * and the REST address empty, which is what started() tests. requests() and deviceToken() go
 * through control(), which reports a failure to the test itself, so they just fall back to an
 * empty value.
 */
#include "support/fakecloud.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace test_support {
namespace {

std::vector<std::string> withJsonUrls(const std::vector<std::string>& arguments) {
    // With {"--tls"} the tool gets --port 0 --json --tls.
    std::vector<std::string> all = {"--port", "0", "--json"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

}  // namespace

FakeCloud::FakeCloud(const std::vector<std::string>& arguments)
    : tool_("tools/fakecloud", withJsonUrls(arguments)) {
    if (!tool_.missing().empty()) {
        failure_ = tool_.missing();
        return;
    }
    const auto line = tool_.readLine();
    // No line in time becomes an empty text, which parses to a discarded value without throwing
    // and fails the object test below, like malformed output.
    const auto urls = nlohmann::json::parse(line.value_or(""), nullptr, false);
    if (!urls.is_object() || !urls.contains("restUrl")) {
        failure_ = "fakecloud did not start";
        return;
    }
    restUrl_ = urls.value("restUrl", "");
    realtimeUrl_ = urls.value("realtimeUrl", "");
    controlUrl_ = urls.value("controlUrl", "");
    // A null becomes an empty path here; value() would throw on it.
    caFile_ = urls["caFile"].is_string() ? urls["caFile"].get<std::string>() : "";
    tool_.drainOutput();
}

nlohmann::json FakeCloud::control(const std::string& method, const std::string& path,
                                  const nlohmann::json& body) const {
    // "https://127.0.0.1:1234/control" -> the origin and the path prefix.
    const auto slash = controlUrl_.find('/', controlUrl_.find("://") + 3);
    // In that example "://" is at 5, so the search starts at 8 and finds the slash at 22: the
    // client gets the first 22 characters, and "/control" goes before the path.
    httplib::Client client(controlUrl_.substr(0, slash));
    if (!caFile_.empty()) {
        client.set_ca_cert_path(caFile_);
    }
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    httplib::Request request;
    request.method = method;
    request.path = controlUrl_.substr(slash) + path;
    if (!body.is_null()) {
        request.body = body.dump();
        request.set_header("Content-Type", "application/json");
    }
    const auto answer = client.send(request);
    if (!answer) {
        ADD_FAILURE() << method << " " << path << ": " << httplib::to_string(answer.error());
        return nullptr;
    }
    auto parsed = nlohmann::json::parse(answer->body, nullptr, false);
    // Any status but 200 is a failure, even with a JSON body.
    if (answer->status != 200 || parsed.is_discarded()) {
        ADD_FAILURE() << method << " " << path << ": " << answer->status << " " << answer->body;
        return nullptr;
    }
    return parsed;
}

nlohmann::json FakeCloud::requests(const std::string& endpoint) const {
    const auto answer = control("GET", "/requests?endpoint=" + endpoint);
    return answer.is_object() ? answer["events"] : nlohmann::json::array();
}

std::string FakeCloud::deviceToken(long deviceId, const std::string& apiToken) const {
    const auto answer =
        control("POST", "/device-tokens", {{"deviceId", deviceId}, {"apiToken", apiToken}});
    return answer.is_object() ? answer.value("token", "") : "";
}

}  // namespace test_support
