#include "logger/line_safety.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "logger/logger.h"
#include "logger/stdout.h"
#include "support/log_capture.h"

namespace {

constexpr auto kForgedModel = "Antminer S9j\x1b[2J\n10.0.0.99\tAntminer S21\t00:11:22:33:44:55";
constexpr auto kForgedModelEscaped =
    "Antminer S9j\\x1b[2J\\n10.0.0.99\\tAntminer S21\\t00:11:22:33:44:55";

TEST(LineSafety, ControlCharactersAndStrayBytesAreShownEscaped) {
    struct Case {
        std::string name;
        std::string text;
        std::string controls;  // escapeControls
        std::string inLine;    // escapeInLine
    };
    const Case cases[] = {
        {"plain text", "Antminer S19j Pro", "Antminer S19j Pro", "Antminer S19j Pro"},
        {"terminal escape, line feed and tabs", kForgedModel, kForgedModelEscaped,
         kForgedModelEscaped},
        {"the line feeds that end a text", "Restarting device\n\n", "Restarting device\\n\\n",
         "Restarting device\n\n"},
        {"carriage return, NUL and DEL", std::string("a\rb\0c\x7f", 6), "a\\rb\\x00c\\x7f",
         "a\\rb\\x00c\\x7f"},
        {"C1 control (8-bit CSI)", "x\u009b2J", "x\\u009b2J", "x\\u009b2J"},
        {"invalid and cut UTF-8", "w\xE9 \xE2\x82", "w\\xe9 \\xe2\\x82", "w\\xe9 \\xe2\\x82"},
        {"valid UTF-8 stays", "p\u00e4ssw\u00f6rt \u2026", "p\u00e4ssw\u00f6rt \u2026",
         "p\u00e4ssw\u00f6rt \u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(logger::escapeControls(c.text), c.controls);
        EXPECT_EQ(logger::escapeInLine(c.text), c.inLine);
    }
}

TEST(LineSafety, TextFromOutsideNeverForgesALogOrStandardOutputLine) {
    test_support::LogCapture log;
    logger::info().print("GetDeviceInfo model ", kForgedModel);
    logger::error().format("DHCP setup error: %s", "bad\n[INFO][2026-12-16 00:00:00]: -  fake");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u) << log.text();
    EXPECT_NE(lines[0].find(std::string("GetDeviceInfo model ") + kForgedModelEscaped),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("bad\\n[INFO][2026-12-16 00:00:00]: -  fake"), std::string::npos)
        << lines[1];

    testing::internal::CaptureStdout();
    logger::Println("deviceType", kForgedModel, "address", "10.0.0.7");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("deviceType ") + kForgedModelEscaped + " address 10.0.0.7\n");
}

class SecretMasking : public testing::Test {
  protected:
    void SetUp() override { logger::forgetSecretsForTesting(); }
    void TearDown() override { logger::forgetSecretsForTesting(); }
};

TEST_F(SecretMasking, RegisteredSecretsAreMaskedInEveryLineAndTheLineKeepsItsShape) {
    const std::string key = "3d6f0a1b-2c4d-4e5f-8a9b-0c1d2e3f4a5b";
    const std::string password = "p\"ss-w0rd";
    logger::registerSecret(key);
    logger::registerSecret(password);
    logger::registerSecret("abc");  // too short to look for: stays as it is

    test_support::LogCapture log;
    logger::debug().format("ControlHandler Subscribed on channel %s",
                           "private:miners#" + key + "-12");
    const auto body = nlohmann::json{{"pw", password}}.dump();
    logger::error().print("vnish unlock ", body, " abc");
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "ControlHandler Subscribed on channel private:miners#3d6f0a1b\u2026-12",
                  "vnish unlock {\"pw\":\"p\\\u2026\"} abc"}));
    EXPECT_FALSE(log.contains(key));
    EXPECT_FALSE(log.contains("ss-w0rd"));

    testing::internal::CaptureStdout();
    logger::Println("password", password, "key", key);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "password p\"\u2026 key 3d6f0a1b\u2026\n");
}

TEST_F(SecretMasking, ASecretThatBeginsAnotherIsMaskedWhole) {
    logger::registerSecret("token-1234");
    logger::registerSecret("token-1234-and-more-of-it-0123456789");
    EXPECT_EQ(logger::maskSecrets("a token-1234-and-more-of-it-0123456789 b token-1234 c"),
              "a token-12\u2026 b to\u2026 c");
    EXPECT_EQ(logger::maskSecrets("nothing secret here"), "nothing secret here");
}

}  // namespace
