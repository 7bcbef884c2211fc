// The route table, the gate and the console files, over real sockets.

#include <ifaddrs.h>
#include <netinet/in.h>

#include <array>

#include "server/console_files.h"
#include "server/request_guard.h"
#include "service_fixture.h"

namespace {

using server_test::kGoodToken;

// Sends HTTP requests to a running service and checks whether they end at an API route, a console
// file or a refusal. A path that is neither a listed route nor a file gets index.html with status
// 200, while a listed route called with the wrong method gets 405. One fixture connects over
// loopback and the other over another address of the machine, since the gate treats the two
// differently. The tests refer to these files by position, so index.html has to stay first.
const std::array<common::EmbeddedFile, 3> kConsole = {{
    {"index.html", "<!doctype html><title>Korvex HUB</title>"},
    {"assets/index-3f2a.js", "console.log(1)"},
    {"assets/logo.webp", "RIFF"},
}};

class Routing : public server_test::ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // Set before start(), so that the service comes up with these files. The array is static
        // and outlives it.
        deps.consoleFiles = kConsole;
        start();
    }
};

TEST_F(Routing, WithoutATokenTheApiIsClosedAndTheConsoleOpen) {
    // This comes over loopback, but while no key is stored even that does not open the API.
    const auto list = get("/api/v1/devices/list");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 401);
    EXPECT_EQ(list->body, "");

    const auto page = get("/miners");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, kConsole[0].data);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
}

TEST_F(Routing, ConsoleFilesByPath) {
    struct Case {
        const char* method;
        const char* path;
        std::string_view body;
        const char* type;
    };
    // The query is ignored when a file is looked up. A directory, an unknown API path and a POST
    // to a console path all get the index page, so a mistyped API path shows up as HTML with
    // status 200 and not as a 404.
    const Case cases[] = {
        {"GET", "/", kConsole[0].data, "text/html; charset=utf-8"},
        {"GET", "/assets/index-3f2a.js", kConsole[1].data, "text/javascript; charset=utf-8"},
        {"GET", "/assets/index-3f2a.js?v=2", kConsole[1].data, "text/javascript; charset=utf-8"},
        {"GET", "/assets/logo.webp", kConsole[2].data, "image/webp"},
        {"GET", "/assets/", kConsole[0].data, "text/html; charset=utf-8"},
        {"GET", "/assets/../index.html", kConsole[0].data, "text/html; charset=utf-8"},
        {"GET", "/api/v1/unknown", kConsole[0].data, "text/html; charset=utf-8"},
        {"POST", "/add", kConsole[0].data, "text/html; charset=utf-8"},
    };
    for (const auto& c : cases) {
        const auto answer =
            std::string(c.method) == "GET" ? get(c.path) : send(c.method, c.path, "");
        ASSERT_TRUE(answer) << c.path;
        EXPECT_EQ(answer->status, 200) << c.path;
        EXPECT_EQ(answer->body, c.body) << c.path;
        EXPECT_EQ(answer->get_header_value("Content-Type"), c.type) << c.path;
    }
}

TEST_F(Routing, ContentTypesByExtension) {
    EXPECT_EQ(server::contentTypeFor("index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(server::contentTypeFor("assets/a.css"), "text/css; charset=utf-8");
    EXPECT_EQ(server::contentTypeFor("fonts/x.woff2"), "font/woff2");
    // Without a known extension the type is empty, not a guessed default.
    EXPECT_EQ(server::contentTypeFor("LICENSE"), "");
    EXPECT_EQ(server::contentTypeFor("a.unknownext"), "");
}

TEST_F(Routing, AListedPathWithAnotherMethodIs405) {
    // With a key stored the gate lets loopback requests through, so its 401 cannot hide the 405
    // expected here.
    storeToken(kGoodToken);
    struct Case {
        const char* method;
        const char* path;
    };
    const Case cases[] = {
        {"POST", "/api/v1/devices/list"},  {"GET", "/api/v1/devices/authorization"},
        {"PUT", "/api/v1/config/update"},  {"DELETE", "/api/v1/logs"},
        {"PATCH", "/api/v1/remove_token"}, {"POST", "/api/v1/devices/change_password"},
    };
    for (const auto& c : cases) {
        const auto answer =
            std::string(c.method) == "GET" ? get(c.path) : send(c.method, c.path, "{}");
        ASSERT_TRUE(answer) << c.method << " " << c.path;
        EXPECT_EQ(answer->status, 405) << c.method << " " << c.path;
        EXPECT_EQ(answer->body, "") << c.method << " " << c.path;
    }
}

TEST_F(Routing, ForeignHostsAndCrossSiteRequestsAreRefused) {
    storeToken(kGoodToken);
    // The connection is over loopback and a key is stored, so the Host name alone can cause the
    // 403.
    const auto rebound = get("/api/v1/devices/list", {{"Host", "evil.example:8081"}});
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->status, 403);
    // The host rule covers the console pages too, although they need no key.
    const auto page = get("/miners", {{"Host", "evil.example"}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 403);

    // The origin must carry the port the service really listens on, as another port counts as
    // another origin.
    const auto own = "http://127.0.0.1:" + std::to_string(service->port());
    const auto crossSite = send("POST", "/api/v1/config/update", R"({"config":{"id":1}})",
                                {{"Origin", "http://evil.example"}});
    ASSERT_TRUE(crossSite);
    EXPECT_EQ(crossSite->status, 403);
    // Only one key is stored and its id is not 99, so nothing is removed; deleting an absent key
    // is still answered as done. What counts here is that the own origin gets past the check.
    const auto sameSite = send("DELETE", "/api/v1/remove_token", R"({"id":99})", {{"Origin", own}});
    ASSERT_TRUE(sameSite);
    EXPECT_EQ(sameSite->status, 200);
    EXPECT_EQ(sameSite->body, "{\"result\":\"delete token\"}\n");
    // A foreign origin does not block a GET, since the origin rule applies to requests that change
    // state.
    const auto read = get("/api/v1/devices/list", {{"Origin", "http://evil.example"}});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->status, 200);
}

TEST_F(Routing, ALongPathIsServedLikeAnyOther) {
    // A request path of 8001 characters has to fall through to the index page like any other
    // unknown path.
    const auto answer = get("/" + std::string(8000, 'a'));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, kConsole[0].data);
}

// A non-loopback IPv4 address of this machine, if it has one.
std::string machineAddress() {
    ifaddrs* list = nullptr;
    // Failure gives an empty string, the same as finding no address, and the fixture then skips
    // its test.
    if (::getifaddrs(&list) != 0) {
        return {};
    }
    std::string found;
    for (auto* entry = list; entry != nullptr && found.empty(); entry = entry->ifa_next) {
        // An interface may have no address at all, so the pointer is checked before the family is
        // read. The loop ends at the first match.
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            if (!server::isLoopbackAddress(text)) {
                // Copied into a string of its own, so the result stays valid after the list is
                // freed.
                found = text;
            }
        }
    }
    ::freeifaddrs(list);
    return found;
}

class OffLoopback : public server_test::ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        address = machineAddress();
        if (address.empty()) {
            GTEST_SKIP() << "this machine has no non-loopback IPv4 address";
        }
        // Listens on all IPv4 interfaces, so the service can be reached by the address found above
        // as well as by loopback.
        start("0.0.0.0");
        storeToken(kGoodToken);
    }
    // Connects to the machine's own outward address, so the service sees a sender that is not
    // loopback although no second computer is involved.
    httplib::Result remoteGet(const std::string& path, const httplib::Headers& headers = {}) {
        return client(address).Get(path, headers);
    }
    std::string address;
};

TEST_F(OffLoopback, NeedsASessionOrAStoredToken) {
    // A key is stored, so the same request over loopback would pass, as the last one in this test
    // does. Only the sender's address makes the difference.
    const auto bare = remoteGet("/api/v1/devices/list");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, 401);
    EXPECT_EQ(bare->body, "");

    const auto page = remoteGet("/miners");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);

    const auto withToken = remoteGet("/api/v1/devices/list", {{"X-API-TOKEN", kGoodToken}});
    ASSERT_TRUE(withToken);
    EXPECT_EQ(withToken->status, 200);
    const auto withWrongToken =
        remoteGet("/api/v1/devices/list", {{"X-API-TOKEN", server_test::kUnknownToken}});
    ASSERT_TRUE(withWrongToken);
    EXPECT_EQ(withWrongToken->status, 401);

    // Opened directly in the session table that the service uses, without a sign-in.
    const auto session = sessions.open(kGoodToken);
    const auto withSession =
        remoteGet("/api/v1/devices/list", {{"Cookie", "vetra_session=" + session}});
    ASSERT_TRUE(withSession);
    EXPECT_EQ(withSession->status, 200);
    // An empty device list is written as null and not as [].
    EXPECT_EQ(withSession->body, "{\"result\":{\"devices\":null}}\n");

    // A session lasts while its token is stored.
    ASSERT_TRUE(store->DeleteToken(1));
    // Another key takes its place, so the 401 is due to the removed key and not to an empty store.
    storeToken(server_test::kOtherToken);
    const auto afterRemoval =
        remoteGet("/api/v1/devices/list", {{"Cookie", "vetra_session=" + session}});
    ASSERT_TRUE(afterRemoval);
    EXPECT_EQ(afterRemoval->status, 401);

    const auto local = get("/api/v1/devices/list");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->status, 200);
}

}  // namespace
