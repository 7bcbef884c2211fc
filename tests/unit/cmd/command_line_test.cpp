#include "cmd/command_line.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

using Environment = std::map<std::string, std::string>;

common::Result<cmd::CommandLine> parse(const std::vector<std::string>& args,
                                       const Environment& environment = {}) {
    return cmd::parseCommandLine(args, [&](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    });
}

TEST(CommandLine, RunsHeadlessWhenAskedOrWithoutADisplay) {
    struct Case {
        std::vector<std::string> args;
        Environment environment;
        bool headless;
    };
    const Case cases[] = {
        {{}, {}, true},
        {{}, {{"DISPLAY", ":0"}}, false},
        {{}, {{"WAYLAND_DISPLAY", "wayland-0"}}, false},
        {{}, {{"DISPLAY", ""}}, true},
        {{"--headless"}, {{"DISPLAY", ":0"}}, true},
    };
    for (const auto& c : cases) {
        const auto line = parse(c.args, c.environment);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->headless, c.headless) << testing::PrintToString(c.args);
    }
}

TEST(CommandLine, ReadsFlagsAndSettings) {
    const auto line =
        parse({"--version", "--data-dir", "/tmp/hub", "--cloud-url=http://127.0.0.1:9"},
              {{"VETRA_CLOUD_URL", "http://env"}, {"VETRA_PANEL_URL", "http://panel"}});
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->version);
    EXPECT_FALSE(line->help);
    EXPECT_EQ(line->settings.dataDir, "/tmp/hub");
    EXPECT_EQ(line->settings.cloudUrl, "http://127.0.0.1:9");
    EXPECT_EQ(line->settings.panelUrl, "http://panel");
    EXPECT_TRUE(parse({"--help"})->help);
}

TEST(CommandLine, UnknownOptionsAndMissingValuesAreErrors) {
    EXPECT_EQ(parse({"--verbose"}).error().message, "unknown option: --verbose");
    EXPECT_EQ(parse({"--data-dir"}).error().message, "--data-dir needs a value");
}

TEST(CommandLine, TakesAnEventLoopCountFromOneTo256) {
    struct Case {
        std::vector<std::string> args;
        Environment environment;
        std::optional<std::size_t> loops;  // none: refused
    };
    const Case cases[] = {
        {{}, {}, 0},  // one per CPU
        {{"--event-loops", "3"}, {}, 3},
        {{"--event-loops=1"}, {{"VETRA_EVENT_LOOPS", "8"}}, 1},
        {{}, {{"VETRA_EVENT_LOOPS", "8"}}, 8},
        {{"--event-loops", "256"}, {}, 256},
        {{"--event-loops", "0"}, {}, std::nullopt},
        {{"--event-loops", "257"}, {}, std::nullopt},
        {{"--event-loops", "-2"}, {}, std::nullopt},
        {{"--event-loops", "2x"}, {}, std::nullopt},
        {{}, {{"VETRA_EVENT_LOOPS", "many"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto line = parse(c.args, c.environment);
        if (!c.loops) {
            ASSERT_FALSE(line) << testing::PrintToString(c.args);
            EXPECT_TRUE(line.error().message.starts_with("--event-loops needs a whole number"))
                << line.error().message;
            continue;
        }
        ASSERT_TRUE(line) << testing::PrintToString(c.args);
        EXPECT_EQ(line->eventLoops, *c.loops) << testing::PrintToString(c.args);
    }
}

TEST(CommandLine, HelpNamesEveryOptionCommandAndVariableButNeverThePassword) {
    const auto text = cmd::usage();
    std::vector<std::string> names = {"--version",
                                      "--help",
                                      "--headless",
                                      "--data-dir",
                                      "scan",
                                      "inspect",
                                      "--user",
                                      "--password",
                                      "--pretty",
                                      "VETRA_HUB_HOME",
                                      "DISPLAY",
                                      "WAYLAND_DISPLAY",
                                      "HOME",
                                      "XDG_DATA_HOME",
                                      "VETRA_TEST_TIME_SCALE",
                                      "VETRA_TEST_ARP_TABLE"};
    for (const auto& option : platform::settingOptions()) {
        names.push_back(option.option);
        names.push_back(option.environment);
    }
    for (const auto& name : names) {
        EXPECT_NE(text.find(name), std::string::npos) << name;
    }
    EXPECT_EQ(text.find(platform::compiledSettings().probePassword), std::string::npos);
}

}  // namespace
