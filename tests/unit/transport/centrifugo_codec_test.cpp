#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/centrifugo/codec.h"

namespace {

using transport::centrifugo::codecFor;
using transport::centrifugo::Frame;
using transport::centrifugo::ProtocolVersion;
namespace cf = transport::centrifugo;

constexpr auto V1 = ProtocolVersion::V1;
constexpr auto V2 = ProtocolVersion::V2;

// One line per frame, so a table can state a whole message's decoding at once.
std::string describe(const Frame& frame) {
    struct {
        std::string operator()(const cf::Reply& r) const {
            std::string text = "reply " + std::to_string(r.id);
            if (r.error) {
                return text + " error " + std::to_string(r.error->code) + " " + r.error->message +
                       (r.error->temporary ? " temporary" : "");
            }
            return text + " " + r.kind + " " + r.result.dump();
        }
        std::string operator()(const cf::PublicationPush& p) const {
            return "pub " + p.channel + " " + p.data;
        }
        std::string operator()(const cf::DisconnectPush& d) const {
            return "disconnect " + std::to_string(d.code) + " " + d.reason +
                   (d.reconnect ? (*d.reconnect ? " reconnect" : " no-reconnect") : "");
        }
        std::string operator()(const cf::UnsubscribePush& u) const {
            return "unsubscribe " + u.channel + " " + std::to_string(u.code);
        }
        std::string operator()(const cf::ServerPing&) const { return "ping"; }
        std::string operator()(const cf::OtherPush&) const { return "other"; }
    } visitor;
    return std::visit(visitor, frame);
}

std::string decode(ProtocolVersion version, std::string_view message) {
    auto frames = codecFor(version).decode(message);
    if (!frames) {
        return "ERROR " + frames.error().message;
    }
    std::string text;
    for (const auto& frame : *frames) {
        text += (text.empty() ? "" : " | ") + describe(frame);
    }
    return text;
}

TEST(CentrifugoCodec, EncodesCommandsOfBothVersions) {
    struct Case {
        std::string got;
        std::string want;
    };
    const auto& v1 = codecFor(V1);
    const auto& v2 = codecFor(V2);
    const std::string payload = R"({"b":1,"a":[true,null]})";
    const Case cases[] = {
        {v2.connect(1, "jwt.x.y", "vetrahub"),
         R"({"id":1,"connect":{"token":"jwt.x.y","name":"vetrahub"}})"},
        {v2.connect(1, "", "vetrahub"), R"({"id":1,"connect":{"name":"vetrahub"}})"},
        {v2.subscribe(2, "private:miners#tok-7"),
         R"({"id":2,"subscribe":{"channel":"private:miners#tok-7"}})"},
        {v2.unsubscribe(3, "c"), R"({"id":3,"unsubscribe":{"channel":"c"}})"},
        {v2.publish(4, "public:miners#tok", payload),
         R"({"id":4,"publish":{"channel":"public:miners#tok","data":{"b":1,"a":[true,null]}}})"},
        {v2.refresh(5, "new"), R"({"id":5,"refresh":{"token":"new"}})"},
        {v1.connect(1, "jwt.x.y", "vetrahub"),
         R"({"id":1,"method":0,"params":{"token":"jwt.x.y","name":"vetrahub"}})"},
        {v1.subscribe(2, "c"), R"({"id":2,"method":1,"params":{"channel":"c"}})"},
        {v1.unsubscribe(3, "c"), R"({"id":3,"method":2,"params":{"channel":"c"}})"},
        {v1.publish(4, "c", payload),
         R"({"id":4,"method":3,"params":{"channel":"c","data":{"b":1,"a":[true,null]}}})"},
        {v1.refresh(5, "new"), R"({"id":5,"method":10,"params":{"token":"new"}})"},
        {cf::v1Ping(6), R"({"id":6,"method":7})"},
        // Texts are JSON-escaped, never spliced in raw.
        {v2.subscribe(7, "a\"b\\c\n"), R"({"id":7,"subscribe":{"channel":"a\"b\\c\n"}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(CentrifugoCodec, DecodesV2Messages) {
    struct Case {
        const char* message;
        const char* want;
    };
    const Case cases[] = {
        {R"({"id":1,"connect":{"client":"c1","version":"6.1.0","ping":25,"pong":true}})",
         R"(reply 1 connect {"client":"c1","version":"6.1.0","ping":25,"pong":true})"},
        // Batched frames, empty lines and a ping between them.
        {"{\"id\":2,\"subscribe\":{}}\n\n{}\n{\"push\":{\"channel\":\"c\",\"pub\":{\"data\":"
         "{\"action\":\"reboot\"}}}}\n",
         R"(reply 2 subscribe {} | ping | pub c {"action":"reboot"})"},
        {"{}", "ping"},
        {"\r\n{}\r\n", "ping"},
        {R"({"id":3,"error":{"code":103,"message":"permission denied"}})",
         "reply 3 error 103 permission denied"},
        {R"({"id":3,"error":{"code":100,"message":"internal server error","temporary":true}})",
         "reply 3 error 100 internal server error temporary"},
        // Unknown members around known ones are ignored.
        {R"({"id":4,"publish":{},"extra":[1,2],"rpc2":{}})", "reply 4 publish {}"},
        {R"({"push":{"channel":"c","pub":{"data":{"a":1},"offset":12,"tags":{"x":"y"}},"z":1}})",
         R"(pub c {"a":1})"},
        // Publication data keeps member order and is re-emitted compactly.
        {R"({"push":{"channel":"c","pub":{"data": { "z" : 1, "a" : "x" }}}})",
         R"(pub c {"z":1,"a":"x"})"},
        {R"({"push":{"channel":"c","pub":{}}})", "pub c null"},
        {R"({"push":{"disconnect":{"code":3501,"reason":"bad request"}}})",
         "disconnect 3501 bad request"},
        {R"({"push":{"channel":"c","unsubscribe":{"code":2500,"reason":"resubscribe"}}})",
         "unsubscribe c 2500"},
        {R"({"push":{"channel":"c","join":{"info":{}}}})", "other"},
        // A v1 answer read as v2 keeps its shape visible: no v2 result kind.
        {R"({"id":1,"result":{"client":"x"}})", "reply 1  {}"},
        {R"({"id":"x","connect":{}})", "other"},
        {"", ""},
        {"{\"id\":1", "ERROR bad frame from server: {\"id\":1"},
        {"[1,2]", "ERROR bad frame from server: [1,2]"},
        {"{}\nnot json", "ERROR bad frame from server: not json"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(V2, c.message), c.want) << c.message;
    }
}

TEST(CentrifugoCodec, DecodesV1Messages) {
    struct Case {
        const char* message;
        const char* want;
    };
    const Case cases[] = {
        {R"({"id":1,"result":{"client":"c1","version":"3.1.0","expires":true,"ttl":60}})",
         R"(reply 1 result {"client":"c1","version":"3.1.0","expires":true,"ttl":60})"},
        // Ping replies come without a result.
        {R"({"id":5})", "reply 5  {}"},
        {R"({"id":6,"error":{"code":101,"message":"unauthorized"}})",
         "reply 6 error 101 unauthorized"},
        // Publication pushes: type 0 is left out; the payload sits in data.data.
        {R"({"result":{"channel":"c","data":{"data":{"action":"reboot"},"offset":3}}})",
         R"(pub c {"action":"reboot"})"},
        {"{\"id\":2,\"result\":{}}\n{\"result\":{\"type\":0,\"channel\":\"c\",\"data\":"
         "{\"data\":[1]}}}",
         "reply 2 result {} | pub c [1]"},
        {R"({"result":{"type":1,"channel":"c","data":{"info":{}}}})", "other"},
        {R"({"result":{"type":3,"channel":"c","data":{}}})", "unsubscribe c 0"},
        {R"({"result":{"type":7,"data":{"code":3001,"reason":"shutdown","reconnect":true}}})",
         "disconnect 3001 shutdown reconnect"},
        {R"({"result":{"type":7,"data":{"code":3500,"reason":"invalid token","reconnect":false}}})",
         "disconnect 3500 invalid token no-reconnect"},
        // v1 servers never ping with "{}"; a v2 reply read as v1 has no "result".
        {"{}", "other"},
        {R"({"id":1,"connect":{"client":"x"}})", "reply 1  {}"},
        {"oops", "ERROR bad frame from server: oops"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(V1, c.message), c.want) << c.message;
    }
}

TEST(CentrifugoCodec, ReadsResultsLeniently) {
    auto connect = cf::readConnectResult(nlohmann::ordered_json::parse(
        R"({"client":"c1","version":"5","expires":true,"ttl":120,"ping":25,"pong":true,"x":{}})"));
    EXPECT_EQ(connect.client, "c1");
    EXPECT_TRUE(connect.expires);
    EXPECT_EQ(connect.ttl, 120u);
    EXPECT_EQ(connect.ping, 25u);
    EXPECT_TRUE(connect.pong);

    auto mistyped = cf::readConnectResult(
        nlohmann::ordered_json::parse(R"({"client":7,"ping":"25","pong":1,"ttl":-3})"));
    EXPECT_EQ(mistyped.client, "");
    EXPECT_EQ(mistyped.ping, 0u);
    EXPECT_FALSE(mistyped.pong);
    EXPECT_EQ(mistyped.ttl, 0u);

    EXPECT_TRUE(
        cf::readSubscribeResult(nlohmann::ordered_json::parse(R"({"recovered":true})")).recovered);
    auto refresh =
        cf::readRefreshResult(nlohmann::ordered_json::parse(R"({"expires":true,"ttl":9})"));
    EXPECT_TRUE(refresh.expires);
    EXPECT_EQ(refresh.ttl, 9u);
}

}  // namespace
