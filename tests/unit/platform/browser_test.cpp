#include "platform/browser.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace {

using test_support::TempDir;

// A stand-in opener: a script that records its arguments, one per line, and exits as told.
std::filesystem::path writeOpener(const TempDir& dir, int exitStatus, int sleepSeconds = 0) {
    const auto script = dir / "opener";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                          << (dir / "args").string() << "\nsleep " << sleepSeconds << "\nexit "
                          << exitStatus << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

TEST(Browser, UrlIsOneArgumentAndNeverReachesAShell) {
    TempDir dir;
    const std::string url = "http://127.0.0.1:8081/add?a=1&b=$(touch " + (dir / "pwned").string() +
                            ");echo `id` \"x y\"";
    platform::CommandBrowser browser(writeOpener(dir, 0).string());
    ASSERT_TRUE(browser.open(url));
    EXPECT_EQ(test_support::readFile(dir / "args"), url + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(Browser, FailuresAreReportedAsErrors) {
    TempDir dir;
    platform::CommandBrowser failing(writeOpener(dir, 3).string());
    EXPECT_EQ(failing.open("http://127.0.0.1:8081/add").error().message, "exit status 3");

    platform::CommandBrowser missing("vetra-no-such-opener");
    EXPECT_EQ(missing.open("http://127.0.0.1:8081/add").error().message,
              "exec: \"vetra-no-such-opener\": executable file not found in $PATH");
}

TEST(Browser, OpenerThatStaysIsTakenAsHavingOpenedThePage) {
    TempDir dir;
    platform::CommandBrowser lingering(writeOpener(dir, 3, 5).string(),
                                       std::chrono::milliseconds(300));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(lingering.open("http://127.0.0.1:8081/add"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

TEST(Browser, WithoutADesktopTheUrlIsLogged) {
    test_support::LogCapture log;
    platform::LoggingBrowser browser;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(browser.open("http://0.0.0.0:8081/add"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "vetrahub: the console is at http://0.0.0.0:8081/add\n");
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"No desktop to open a browser on; the page is at "
                                       "http://0.0.0.0:8081/add"});
    EXPECT_EQ(platform::desktopOpenCommand(), "xdg-open");
}

}  // namespace
