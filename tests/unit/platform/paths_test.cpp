#include "platform/paths.h"

#include <gtest/gtest.h>

#include <map>

#include "support/temp_dir.h"

namespace {

TEST(Paths, SupportDirectoryFollowsOverrideThenThePlatformsPlace) {
    using Environment = std::map<std::string, std::string>;
    struct Case {
        Environment environment;
        std::filesystem::path want;
    };
    const Case cases[] = {
        {{{"HOME", "/home/op"}}, "/home/op/.local/share/vetra.hub"},
        {{{"HOME", "/home/op"}, {"XDG_DATA_HOME", "/data"}}, "/data/vetra.hub"},
        {{{"HOME", "/home/op"}, {"XDG_DATA_HOME", ""}}, "/home/op/.local/share/vetra.hub"},
        {{}, ".local/share/vetra.hub"},  // no home: relative to the working directory
    };
    for (const auto& c : cases) {
        const auto got = platform::defaultSupportDir([&](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        });
        EXPECT_EQ(got, c.want);
    }
    EXPECT_EQ(platform::applicationSupportDir("/given"), "/given");
}

TEST(Paths, PrivateDirectoryIsCreatedWithParentsAndMode0700) {
    test_support::TempDir tmp;
    const auto dir = tmp.path() / "a" / "b" / "vetra.hub";
    ASSERT_TRUE(platform::ensurePrivateDirectory(dir));
    EXPECT_EQ(test_support::permissions(dir), 0700U);
    EXPECT_TRUE(platform::ensurePrivateDirectory(dir));  // already there
    const auto file = tmp.path() / "file";
    { std::ofstream(file) << "x"; }
    EXPECT_FALSE(platform::ensurePrivateDirectory(file));
}

}  // namespace
