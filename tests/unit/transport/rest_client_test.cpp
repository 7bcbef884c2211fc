// The cloud REST client against a local HTTP server on loopback: the status rules, the request
// it sends, decoding, the miner-types cache and the time limit.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "platform/build_settings.h"
#include "test_loop.h"
#include "transport/rest/api_client.h"

namespace {

using namespace transport::testing;
using transport::ApiClient;

// A cloud whose answers the test sets per path; it records what it was sent.
class ScriptedCloud {
  public:
    struct Answer {
        int status = 200;
        std::string body;
        std::chrono::milliseconds delay{0};
    };
    struct Seen {
        std::string method;
        std::string path;
        std::string token;  // "(none)" when the header is absent
        std::string contentType;
        std::string body;
        std::string target;  // as sent, nothing decoded
    };

    ScriptedCloud() {
        auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            Answer answer;
            {
                std::lock_guard lock(mutex_);
                seen_.push_back(
                    {request.method, request.path,
                     request.has_header("X-API-TOKEN") ? request.get_header_value("X-API-TOKEN")
                                                       : "(none)",
                     request.get_header_value("Content-Type"), request.body, request.target});
                auto& queue = answers_[request.path];
                if (!queue.empty()) {
                    answer = queue.front();
                    if (queue.size() > 1) {
                        queue.erase(queue.begin());
                    }
                }
            }
            std::this_thread::sleep_for(answer.delay);
            response.status = answer.status;
            response.set_content(answer.body, "application/json");
        };
        server_.Get(".*", handler);
        server_.Post(".*", handler);
        server_.Patch(".*", handler);
        server_.Delete(".*", handler);
        // Bound means listening: requests wait in the backlog until the thread serves them.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~ScriptedCloud() {
        server_.stop();
        thread_.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Answers for `path`, one per request; the last one repeats.
    void answer(const std::string& path, std::vector<Answer> answers) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(answers);
    }
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Answer>> answers_;
    std::vector<Seen> seen_;
};

class RestClient : public ::testing::Test {
  protected:
    template <class T>
    T run(common::Task<T> task) {
        return loop_.run(std::move(task));
    }

    ApiClient client(std::chrono::milliseconds timeout = 60s) {
        transport::CloudSettings settings{.baseUrl = cloud_.url(), .requestTimeout = timeout};
        return ApiClient(cloud_.url(), transport::makeCloudHttp(loop_.executor(), settings),
                         cache_);
    }

    TestLoop loop_;
    ScriptedCloud cloud_;
    transport::MinerTypesCache cache_;
};

TEST_F(RestClient, StatusDecidesBetweenBodyAndError) {
    struct Case {
        int status;
        std::string body;
        std::string wantBody;   // on success
        std::string wantError;  // empty: success
        std::string wantStdout;
    };
    const Case cases[] = {
        {200, R"({"message":"ok"})", R"({"message":"ok"})", "", ""},
        {201, R"({"id":5})", R"({"id":5})", "", ""},
        {204, "", "", "", ""},
        {400, R"({"message":"bad"})", R"({"message":"bad"})", "", ""},
        {401, R"({"message":"Unauthenticated."})", "", "Network error. Bad HTTP status: 401",
         "Bad HTTP status:  {\"message\":\"Unauthenticated.\"}\n"},
        {404, "", "", "Network error. Bad HTTP status: 404", "Bad HTTP status:  \n"},
        {422, R"({"message":"The selected type code is invalid."})", "",
         R"(Validation error. {"message":"The selected type code is invalid."})", ""},
        {500, "oops", "", "Network error. Bad HTTP status: 500", "Bad HTTP status:  oops\n"},
        {503, "", "", "Network error. Bad HTTP status: 503", "Bad HTTP status:  \n"},
    };
    auto api = client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        cloud_.answer("/s", {{c.status, c.body}});
        ::testing::internal::CaptureStdout();
        auto result = run(api.getResult("GET", cloud_.url() + "/s", "", "tok"));
        const auto printed = ::testing::internal::GetCapturedStdout();
        if (c.wantError.empty()) {
            ASSERT_TRUE(result) << result.error().message;
            EXPECT_EQ(*result, c.wantBody);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, c.wantError);
        }
        EXPECT_EQ(printed, c.wantStdout);
    }
}

TEST_F(RestClient, SendsTheFiveRequestsAsTheCloudExpectsThem) {
    cloud_.answer("/api/v1/auth/hub/check-token",
                  {{200, R"({"message":"Authorization successful.","workspace_name":"Farm 1"})"}});
    cloud_.answer("/api/v1/miner-types", {{200, "[]"}});
    cloud_.answer("/api/v1/miners/create/antminer_s19",
                  {{201, R"({"id":42,"token":"jwt.x.y","message":"Miner created."})"}});
    cloud_.answer("/api/v1/miners/update/42", {{200, R"({"message":"Miner state updated."})"}});
    cloud_.answer("/api/v1/miners/destroy/42", {{200, R"({"message":"Miner deleted.","x":1})"}});
    auto api = client();

    EXPECT_EQ(run(api.authorizationCheck("key-1")).value(),
              (transport::AuthorizationResult{"Authorization successful.", "Farm 1"}));
    EXPECT_EQ(run(api.loadMinerTypes()).value(), std::vector<transport::MinerType>{});
    EXPECT_EQ(run(api.createDevice("key-1", "antminer_s19", R"({"mac":"aa"})")).value(),
              (transport::CreateDeviceResult{42, "jwt.x.y"}));
    EXPECT_EQ(run(api.sendState("key-1", 42, R"({"uptime":"1m"})")).value().Message,
              "Miner state updated.");
    EXPECT_EQ(run(api.removeDevice("key-1", 42)).value().Message, "Miner deleted.");

    const auto seen = cloud_.seen();
    ASSERT_EQ(seen.size(), 5u);
    const std::vector<std::tuple<std::string, std::string, std::string, std::string>> want = {
        {"GET", "/api/v1/auth/hub/check-token", "key-1", ""},
        {"GET", "/api/v1/miner-types", "(none)", ""},
        {"POST", "/api/v1/miners/create/antminer_s19", "key-1", R"({"mac":"aa"})"},
        {"PATCH", "/api/v1/miners/update/42", "key-1", R"({"uptime":"1m"})"},
        {"DELETE", "/api/v1/miners/destroy/42", "key-1", ""},
    };
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(std::tie(seen[i].method, seen[i].path, seen[i].token, seen[i].body), want[i]);
        EXPECT_EQ(seen[i].contentType, "application/json") << seen[i].path;
    }
}

TEST_F(RestClient, TheTypeCodeStaysOnePathSegment) {
    const struct {
        const char* code;
        const char* target;
    } cases[] = {
        {"antminer_s19-pro.v2~", "/api/v1/miners/create/antminer_s19-pro.v2~"},
        {"../../auth/hub/check-token?x=1#y",
         "/api/v1/miners/create/..%2F..%2Fauth%2Fhub%2Fcheck-token%3Fx%3D1%23y"},
        {"..", "/api/v1/miners/create/%2E%2E"},
        {"s 19\t%", "/api/v1/miners/create/s%2019%09%25"},
    };
    auto api = client();
    for (const auto& c : cases) {
        const auto created = run(api.createDevice("k", c.code, "{}"));
        ASSERT_FALSE(cloud_.seen().empty());
        EXPECT_EQ(cloud_.seen().back().target, c.target)
            << c.code << (created ? "" : created.error().message);
    }
}

TEST_F(RestClient, ADuplicateMacRefusalThatNamesTheMinerIsThatMiner) {
    struct Case {
        const char* body;
        std::string want;  // "id token" of the miner taken over, or the error
    };
    const Case cases[] = {
        {R"({"message":"taken","errors":{"mac":["taken"]},"id":7,"token":"jwt.7"})", "7 jwt.7"},
        {R"({"message":"taken","errors":{"mac":["taken"]}})",
         R"(Validation error. {"message":"taken","errors":{"mac":["taken"]}})"},
        {R"({"message":"bad type","errors":{"type_code":["x"]},"id":7,"token":"jwt.7"})",
         R"(Validation error. {"message":"bad type","errors":{"type_code":["x"]},"id":7,"token":"jwt.7"})"},
        {R"({"errors":{"mac":[]},"id":0,"token":"jwt.0"})",
         R"(Validation error. {"errors":{"mac":[]},"id":0,"token":"jwt.0"})"},
        {R"({"errors":{"mac":[]},"id":7,"token":""})",
         R"(Validation error. {"errors":{"mac":[]},"id":7,"token":""})"},
    };
    auto api = client();
    for (const auto& c : cases) {
        cloud_.answer("/api/v1/miners/create/x", {{422, c.body}});
        const auto result = run(api.createDevice("k", "x", "{}"));
        const std::string got = result ? std::to_string(result->DeviceID) + " " + result->JWToken
                                       : result.error().message;
        EXPECT_EQ(got, c.want) << c.body;
        EXPECT_EQ(result && result->Existing, result.has_value()) << c.body;
    }
}

TEST_F(RestClient, DecodesOnlyWhatTheRecordsHold) {
    struct Case {
        std::string body;
        std::string want;  // the record as text, or "error: " and the start of the error
    };
    const Case cases[] = {
        {R"({"id":7,"token":"t","extra":{"a":1}})", "7 t"},
        {R"({"token":"t"})", "0 t"},
        {R"({"id":null,"token":null})", "0 "},
        {"null", "0 "},
        {R"({"id":"7","token":"t"})",
         "error: json: cannot unmarshal string into field id of type int64"},
        {R"({"id":1.5})", "error: json: cannot unmarshal number into field id of type int64"},
        {R"([1])", "error: json: cannot unmarshal array into CreateDeviceResult"},
        {"not json", "error: [json.exception.parse_error.101]"},
        {"", "error: [json.exception.parse_error.101]"},
    };
    auto api = client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        cloud_.answer("/api/v1/miners/create/x", {{200, c.body}});
        auto result = run(api.createDevice("k", "x", "{}"));
        const std::string got = result ? std::to_string(result->DeviceID) + " " + result->JWToken
                                       : "error: " + result.error().message;
        EXPECT_TRUE(got.starts_with(c.want)) << got;
    }
    // A 400 with a JSON body counts as an answer.
    cloud_.answer("/api/v1/miners/update/3", {{400, R"({"message":"Bad request."})"}});
    EXPECT_EQ(run(api.sendState("k", 3, "{}")).value().Message, "Bad request.");
}

TEST_F(RestClient, MinerTypesKeepEveryTypeAndAreLoadedOnce) {
    const std::string types =
        R"([{"id":1,"title":"Antminer S19","code":"antminer_s19"},)"
        R"({"id":17,"title":"Whatsminer M30S","code":"m30s"},)"
        R"({"id":18,"title":"WHATSMINER M50","code":"m50"},)"
        R"({"id":19,"title":"MicroBT M60","code":"whatsminer_m60"},)"
        R"({"id":20,"title":"Avalon 1246","code":"avalon_1246","extra":true}])";
    cloud_.answer("/api/v1/miner-types", {{500, "down"}, {200, types}, {200, "[]"}});
    auto api = client();

    ::testing::internal::CaptureStdout();
    auto failed = run(api.getMinerTypes());
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "Network error. Bad HTTP status: 500");
    EXPECT_FALSE(cache_.loaded());

    // Whatsminer types stay, whatever their title: the hub manages Whatsminers.
    const std::vector<transport::MinerType> want = {
        {1, "Antminer S19", "antminer_s19"}, {17, "Whatsminer M30S", "m30s"},
        {18, "WHATSMINER M50", "m50"},       {19, "MicroBT M60", "whatsminer_m60"},
        {20, "Avalon 1246", "avalon_1246"},
    };
    EXPECT_EQ(run(api.getMinerTypes()).value(), want);
    EXPECT_EQ(run(api.getMinerTypes()).value(), want);
    EXPECT_EQ(cloud_.seen().size(), 2u);
    // loadMinerTypes itself always asks.
    EXPECT_EQ(run(api.loadMinerTypes()).value(), std::vector<transport::MinerType>{});
}

TEST_F(RestClient, ALoadedEmptyListCountsAsLoaded) {
    cloud_.answer("/api/v1/miner-types", {{200, "null"}});
    auto api = client();
    EXPECT_EQ(run(api.getMinerTypes()).value(), std::vector<transport::MinerType>{});
    EXPECT_EQ(run(api.getMinerTypes()).value(), std::vector<transport::MinerType>{});
    EXPECT_EQ(cloud_.seen().size(), 1u);
}

TEST_F(RestClient, TransportFailuresAndTheTimeLimit) {
    cloud_.answer("/api/v1/miners/update/1", {{200, R"({"message":"late"})", 1500ms}});
    auto api = client(300ms);
    const auto started = std::chrono::steady_clock::now();
    auto late = run(api.sendState("k", 1, "{}"));
    ASSERT_FALSE(late);
    EXPECT_TRUE(http::isTimeout(late.error())) << late.error().message;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1200ms);

    asio::ip::tcp::acceptor closed(loop_.executor(), {asio::ip::make_address("127.0.0.1"), 0});
    const auto url = "http://127.0.0.1:" + std::to_string(closed.local_endpoint().port());
    closed.close();
    ApiClient nowhere(url, transport::makeCloudHttp(loop_.executor(), {.baseUrl = url}), cache_);
    auto refused = run(nowhere.authorizationCheck("k"));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(
        refused.error().message.starts_with("Get \"" + url + "/api/v1/auth/hub/check-token\""))
        << refused.error().message;
}

// Every request tells the link whether the cloud answered: a refusal is an answer, a 5xx from a
// gateway or no answer at all is not; the token check says which it was.
TEST_F(RestClient, EachRequestTellsTheLinkWhetherTheCloudAnswered) {
    transport::CloudLink link;
    transport::CloudSettings settings{.baseUrl = cloud_.url()};
    ApiClient api(cloud_.url(), transport::makeCloudHttp(loop_.executor(), settings), cache_, link);
    EXPECT_FALSE(link.view().up.has_value());
    struct Case {
        int status;
        bool up;
    };
    for (const auto& c : {Case{200, true}, Case{502, false}, Case{401, true}, Case{503, false}}) {
        SCOPED_TRACE(c.status);
        cloud_.answer("/api/v1/auth/hub/check-token", {{c.status, "{}"}});
        ::testing::internal::CaptureStdout();
        const auto checked = run(api.checkToken("k"));
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(checked.reached, c.up);
        EXPECT_EQ(link.view().up, c.up);
        EXPECT_EQ(link.view().lastError.has_value(), !c.up);
    }
    const auto downSince = link.view().since;

    asio::ip::tcp::acceptor closed(loop_.executor(), {asio::ip::make_address("127.0.0.1"), 0});
    const auto url = "http://127.0.0.1:" + std::to_string(closed.local_endpoint().port());
    closed.close();
    ApiClient nowhere(url, transport::makeCloudHttp(loop_.executor(), {.baseUrl = url}), cache_,
                      link);
    const auto refused = run(nowhere.checkToken("k"));
    EXPECT_FALSE(refused.reached);
    EXPECT_EQ(link.view().lastError, refused.result.error().message);
    // Still down: the state began with the first failure.
    EXPECT_EQ(link.view().since, downSince);
}

}  // namespace

namespace {

TEST(CloudSettings, ComeFromTheBuildSettings) {
    platform::BuildSettings build{.cloudUrl = "https://cloud.example", .caFile = "/tmp/ca.pem"};
    auto defaults = transport::cloudSettingsFrom(build);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->baseUrl, "https://cloud.example");
    EXPECT_EQ(defaults->caFile, "/tmp/ca.pem");
    EXPECT_EQ(defaults->requestTimeout, 60s);

    build.cloudTimeout = "15";
    EXPECT_EQ(transport::cloudSettingsFrom(build)->requestTimeout, 15s);
    for (const char* bad : {"0", "-3", "5s", "1.5", "x", "86401"}) {
        build.cloudTimeout = bad;
        auto settings = transport::cloudSettingsFrom(build);
        ASSERT_FALSE(settings) << bad;
        EXPECT_EQ(
            settings.error().message,
            std::string("cloud time-out must be a whole number of seconds from 1 to 86400: ") +
                bad);
    }
}

}  // namespace
