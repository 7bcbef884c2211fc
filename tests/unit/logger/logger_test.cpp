#include "logger/logger.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "logger/stdout.h"
#include "support/log_capture.h"

namespace probe {

std::source_location logControllerStarted() {
    const auto here = std::source_location::current();
    logger::info(here).print("Vetra.Hub controller started");
    return here;
}

std::source_location logDeviceAdded() {
    const auto here = std::source_location::current();
    logger::info(here).print("device added");
    return here;
}

}  // namespace probe

namespace {

using test_support::LogCapture;

TEST(Logger, InfoLineFromTheShellHasTheExactForm) {
    LogCapture log;
    const auto here = probe::logControllerStarted();
    const std::regex form(
        R"(\[INFO\]\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\]: -  Vetra\.Hub controller started )"
        R"(\(logger_test\.cpp:(\d+)\) \(probe::logControllerStarted\) v1\.7\.1\n)");
    std::smatch match;
    const auto text = log.text();
    ASSERT_TRUE(std::regex_match(text, match, form)) << text;
    EXPECT_EQ(match[1].str(), std::to_string(here.line()));
}

TEST(Logger, DirectoryAndFileArePrivateAndThePathGoesToStandardOutput) {
    test_support::TempDir home;
    const auto dir = home.path() / "share" / "vetra.hub";
    testing::internal::CaptureStdout();
    logger::InitLogger(logger::Level::Debug, "v1.7.1", dir);
    logger::info().print("first");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), (dir / "vetrahub.log").string() + "\n");
    EXPECT_EQ(test_support::permissions(dir), 0700U);
    EXPECT_EQ(test_support::permissions(dir / "vetrahub.log"), 0600U);
    logger::Log.setOutput(nullptr);
}

TEST(Logger, DebugIsWrittenTraceNever) {
    LogCapture log;
    logger::trace().print("trace line");
    logger::debug().print("debug line");
    logger::warning().print("warning line");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2U) << log.text();
    EXPECT_TRUE(lines[0].starts_with("[DEBUG][")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("[WARNING][")) << lines[1];
    EXPECT_FALSE(log.contains("trace line"));
}

TEST(Logger, CallFormsJoinOperandsByTheirRules) {
    LogCapture log;
    const common::Error err{"database is locked"};
    logger::error().print("database DeleteToken ", err);
    logger::error().print("database ChangeDevicePassword", err);
    logger::error().print(1, 2, "x", 3);
    logger::info().line("database UpdateDeviceIP ", "10.0.0.7", 42);
    logger::info().format("Running server on host %s, on port %d", "127.0.0.1", 8081);
    logger::debug().format("flag %t ratio %f list %v", true, 0.5, std::vector<int>{1, 2});
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "database DeleteToken database is locked",
                                  "database ChangeDevicePassworddatabase is locked",
                                  "1 2x3",
                                  "database UpdateDeviceIP  10.0.0.7 42",
                                  "Running server on host 127.0.0.1, on port 8081",
                                  "flag true ratio 0.500000 list [1 2]",
                              }));
}

TEST(StandardOutput, SecretsShowTheirFirstCharactersOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "\u2026"},
        // A short password is never shown whole: a quarter of it at most.
        {"root", "r\u2026"},
        {"12345678", "12\u2026"},
        {"0123456789abcdef0123456789abcdef", "01234567\u2026"},
        {"eyJhbGciOiJIUzI1NiJ9.payload.signature", "eyJhbGci\u2026"},
        {"p\u00e4ssw\u00f6rt-geheim-und-noch-l\u00e4nger-als-32",
         "p\u00e4ssw\u00f6rt\u2026"},  // characters, not bytes
    };
    for (const auto& [secret, want] : cases) {
        EXPECT_EQ(logger::masked(secret), want) << secret;
    }
    testing::internal::CaptureStdout();
    logger::Println("token", logger::masked("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "token 01234567\u2026\n");
}

TEST(Logger, LinesOfManyThreadsNeverInterleave) {
    LogCapture log;
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < kLines; ++i) {
                    logger::info().format("thread %d line %d %s", t, i, std::string(100, 'x'));
                }
            });
        }
    }
    const std::regex form(R"(\[INFO\]\[[^\]]+\]: -  thread \d+ line \d+ x{100} \(.*\) v1\.7\.1)");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    for (const auto& line : lines) {
        ASSERT_TRUE(std::regex_match(line, form)) << line;
    }
}

TEST(LoggerDeathTest, FatalWritesTheLineThenExitsWithStatusOne) {
    LogCapture log;
    log.stopFlushingThread();
    EXPECT_EXIT(logger::fatal().print("store unusable"), testing::ExitedWithCode(1), "");
    ASSERT_EQ(log.lines().size(), 1U);
    EXPECT_TRUE(log.lines()[0].starts_with("[FATAL][")) << log.text();
    EXPECT_TRUE(log.contains("store unusable"));
}

TEST(LoggerDeathTest, FatalPutsTheLinesBeforeItOnDiskFirst) {
    LogCapture log;
    log.stopFlushingThread();
    EXPECT_EXIT(
        {
            LogCapture::holdLines();
            logger::debug().print("opening the store");
            logger::info().print("store schema 4");
            logger::fatal().print("store unusable");
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"opening the store", "store schema 4", "store unusable"}));
}

TEST(Logger, HeldLinesReachTheFileWithinTheFlushDelayWithoutAnyoneFlushing) {
    LogCapture log;
    // The first goes out at once; the second, so close behind it, waits for the flushing thread.
    logger::info().print("device 6 collected");
    logger::info().print("device 7 collected");
    // Read behind the logger's back: LogCapture::text() would push the lines itself.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    while (text.find("device 7 collected") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        text = test_support::readFile(log.file());
    }
    EXPECT_NE(text.find("device 7 collected"), std::string::npos);
}

TEST(Logger, ReplacingTheOutputPushesWhatTheOldOneHeld) {
    LogCapture log;
    logger::info().print("last line of the old file");
    const auto file = log.file();
    logger::Log.setOutput(nullptr);
    EXPECT_NE(test_support::readFile(file).find("last line of the old file"), std::string::npos);
}

TEST(Logger, EachCallSiteShowsItsOwnFileLineAndFunction) {
    LogCapture log;
    const auto first = probe::logControllerStarted();
    const auto second = probe::logDeviceAdded();
    probe::logControllerStarted();
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3U) << log.text();
    const auto shows = [](const std::string& line, const std::source_location& where,
                          std::string_view method) {
        return line.find("(logger_test.cpp:" + std::to_string(where.line()) + ") (" +
                         std::string(method) + ")") != std::string::npos;
    };
    EXPECT_TRUE(shows(lines[0], first, "probe::logControllerStarted")) << lines[0];
    EXPECT_TRUE(shows(lines[1], second, "probe::logDeviceAdded")) << lines[1];
    EXPECT_EQ(lines[2].substr(lines[2].find(" (")), lines[0].substr(lines[0].find(" (")));
}

TEST(Logger, PanicWritesTheLineThenThrows) {
    LogCapture log;
    EXPECT_THROW(logger::panic().format("bad state %d", 3), logger::Panic);
    EXPECT_TRUE(log.text().starts_with("[PANIC][")) << log.text();
    EXPECT_TRUE(log.contains("bad state 3"));
}

}  // namespace
