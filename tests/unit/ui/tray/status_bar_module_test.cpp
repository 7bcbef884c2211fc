#include "ui/tray/status_bar_module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/tray/icon.h"

namespace {

// The lines of `log` whose message contains `text`.
std::vector<std::string> linesWith(const test_support::LogCapture& log, const std::string& text) {
    std::vector<std::string> found;
    for (const auto& line : log.lines()) {
        if (line.find(text) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

template <class Function>
Function testHook(const char* module, const char* name) {
    void* handle = ::dlopen(module, RTLD_NOW | RTLD_NOLOAD);
    return handle == nullptr ? nullptr : reinterpret_cast<Function>(::dlsym(handle, name));
}

TEST(StatusBarModule, TrayForwardsToTheModulesBarAndItsEntriesClickIntoTheQueue) {
    test_support::LogCapture log;
    asio::io_context io;
    auto tray = tray::loadStatusBarTray(VETRA_TEST_RECORDING_STATUS_BAR, io.get_executor());
    ASSERT_TRUE(tray);
    const auto choose =
        testHook<void (*)(const char*)>(VETRA_TEST_RECORDING_STATUS_BAR, "vetra_test_choose");
    const auto logError =
        testHook<void (*)(const char*)>(VETRA_TEST_RECORDING_STATUS_BAR, "vetra_test_log_error");
    const auto calls = testHook<std::vector<std::string> (*)()>(VETRA_TEST_RECORDING_STATUS_BAR,
                                                                "vetra_test_calls");
    ASSERT_TRUE(choose && logError && calls);

    tray::MenuItem* logs = nullptr;
    int exitSignal = -1;
    tray->run(
        [&] {
            tray->setTooltip("VETRA HUB - control and monitoring");
            tray->setTemplateIcon(tray::Icon());
            tray->addMenuItem("Add", "Add a miner");
            logs = &tray->addMenuItem("Show logs", "Open the log");
            tray->addSeparator();
            choose("Show logs");  // on the toolkit's thread, as a click would come
            logError("status-bar icon could not be written to /run/user/0/vetra.hub");
            tray->quit();
        },
        [&](int signal) { exitSignal = signal; });

    EXPECT_EQ(exitSignal, 0);
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"run", "title VETRA HUB - control and monitoring",
                                        "icon 15086 bytes", "entry Add (Add a miner)",
                                        "entry Show logs (Open the log)", "separator", "quit"}));
    tray::MenuItem* clicked = nullptr;
    tray->clicks().asyncNext(
        [&](boost::system::error_code ec, tray::MenuItem* item) { clicked = ec ? nullptr : item; });
    io.run_one_for(std::chrono::seconds(5));
    EXPECT_EQ(clicked, logs);
    // The module's errors reach the program's log as errors.
    const auto errors = linesWith(log, "status-bar icon could not be written");
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_TRUE(errors[0].starts_with("[ERROR]")) << errors[0];
}

// A module the program cannot use leaves it headless: no tray, and one warning that says why
// (none when the module only finds no display, which the shell reports itself).
TEST(StatusBarModule, AModuleThatCannotServeGivesNoTray) {
    test_support::TempDir dir;
    std::ofstream(dir / "not-a-module.so") << "#!/bin/sh\nexit 0\n" << std::string(80, '#') << "\n";
    struct Case {
        std::filesystem::path module;
        std::string warning;  // empty: none
    };
    std::vector<Case> cases = {
        {dir / "missing.so",
         "Status-bar menu module could not be loaded: " + (dir / "missing.so").string() +
             ": cannot open shared object file: No such file or directory"},
        {dir / "not-a-module.so", "Status-bar menu module could not be loaded: " +
                                      (dir / "not-a-module.so").string() + ": invalid ELF header"},
        {VETRA_TEST_STATUS_BAR_WITHOUT_ENTRY, std::string("Status-bar menu module ") +
                                                  VETRA_TEST_STATUS_BAR_WITHOUT_ENTRY +
                                                  " has no entry point vetra_open_status_bar_v1"},
    };
#ifdef VETRA_TEST_DESKTOP_STATUS_BAR
    // The real module on a machine without a display.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    cases.push_back({VETRA_TEST_DESKTOP_STATUS_BAR, ""});
#endif
    for (const auto& [module, warning] : cases) {
        SCOPED_TRACE(module.string());
        test_support::LogCapture log;
        asio::io_context io;
        EXPECT_FALSE(tray::loadStatusBarTray(module, io.get_executor()));
        if (warning.empty()) {
            EXPECT_EQ(log.messages(), std::vector<std::string>{});
        } else {
            const auto lines = linesWith(log, warning);
            ASSERT_EQ(log.messages(), std::vector<std::string>{warning});
            EXPECT_TRUE(lines[0].starts_with("[WARNING]")) << lines[0];
        }
    }
}

}  // namespace
