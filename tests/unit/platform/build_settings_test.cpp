#include "platform/build_settings.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/build_config.h"

namespace {

using Environment = std::map<std::string, std::string>;

platform::BuildSettings resolve(const Environment& environment,
                                const std::vector<std::string>& args) {
    auto settings = platform::compiledSettings();
    platform::applyEnvironment(settings, [&](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    });
    for (std::size_t i = 0; i < args.size();) {
        const auto used = platform::applyOption(settings, args, i);
        EXPECT_TRUE(used) << args[i];
        i += used && *used > 0 ? static_cast<std::size_t>(*used) : 1;
    }
    return settings;
}

TEST(BuildSettings, OptionWinsOverEnvironmentWhichWinsOverTheBuild) {
    const auto built = resolve({}, {});
    EXPECT_EQ(built.cloudUrl, platform::build::kCloudUrl);
    EXPECT_EQ(built.probePassword, "qvjx");
    EXPECT_TRUE(built.dataDir.empty());

    struct Case {
        std::string option;
        std::string environment;
        std::string platform::BuildSettings::*field;
    };
    const Case cases[] = {
        {"--cloud-url", "VETRA_CLOUD_URL", &platform::BuildSettings::cloudUrl},
        {"--realtime-url", "VETRA_REALTIME_URL", &platform::BuildSettings::realtimeUrl},
        {"--panel-url", "VETRA_PANEL_URL", &platform::BuildSettings::panelUrl},
        {"--probe-password", "VETRA_PROBE_PASSWORD", &platform::BuildSettings::probePassword},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve({{c.environment, "from-env"}}, {}).*c.field, "from-env") << c.option;
        EXPECT_EQ(resolve({{c.environment, "from-env"}}, {c.option, "from-option"}).*c.field,
                  "from-option")
            << c.option;
        EXPECT_EQ(resolve({}, {c.option + "=joined"}).*c.field, "joined") << c.option;
        // An empty variable counts as not set.
        EXPECT_EQ(resolve({{c.environment, ""}}, {}).*c.field, built.*c.field) << c.option;
    }
    EXPECT_EQ(resolve({{"VETRA_HUB_HOME", "/env/home"}}, {}).dataDir, "/env/home");
    EXPECT_EQ(resolve({{"VETRA_HUB_HOME", "/env/home"}}, {"--data-dir", "/opt/home"}).dataDir,
              "/opt/home");
}

TEST(BuildSettings, OptionWithoutValueIsAnError) {
    auto settings = platform::compiledSettings();
    const std::vector<std::string> args = {"--cloud-url"};
    const auto used = platform::applyOption(settings, args, 0);
    ASSERT_FALSE(used);
    EXPECT_EQ(used.error(), "--cloud-url needs a value");
    const std::vector<std::string> other = {"--headless"};
    EXPECT_EQ(platform::applyOption(settings, other, 0).value(), 0);
}

}  // namespace
