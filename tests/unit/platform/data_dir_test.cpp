#include "platform/data_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "platform/browser.h"
#include "support/temp_dir.h"

namespace {

using test_support::TempDir;

TEST(DataDir, ClaimCreatesThePrivateDirectoryOrSaysWhyItCannot) {
    TempDir tmp;
    { std::ofstream(tmp / "file") << "x"; }
    struct Case {
        std::filesystem::path dir;
        std::string error;  // empty: claimed
    };
    const Case cases[] = {
        {tmp / "a" / "b" / "vetra.hub", ""},
        {tmp.path(), ""},  // already there
        {tmp / "file",
         "the data directory " + (tmp / "file").string() + " cannot be created: Not a directory"},
        {tmp / "file" / "sub", "the data directory " + (tmp / "file" / "sub").string() +
                                   " cannot be created: Not a directory"},
    };
    for (const auto& c : cases) {
        const auto claim = platform::claimDataDirectory(c.dir);
        if (c.error.empty()) {
            ASSERT_TRUE(claim) << claim.error().message;
            EXPECT_TRUE(std::filesystem::is_regular_file(c.dir / "vetrahub.lock"));
        } else {
            ASSERT_FALSE(claim) << c.dir;
            EXPECT_EQ(claim.error().message, c.error);
        }
    }
    EXPECT_EQ(test_support::permissions(tmp / "a" / "b" / "vetra.hub"), 0700U);
}

TEST(DataDir, AnExistingDirectoryOpenToOtherUsersIsMadePrivateWithAWarning) {
    struct Case {
        std::filesystem::perms mode;
        std::string warning;  // what follows the directory's name; empty: none
    };
    const Case cases[] = {
        {std::filesystem::perms(0755), " was open to other users (mode 0755); it is 0700 now"},
        {std::filesystem::perms(0770), " was open to other users (mode 0770); it is 0700 now"},
        {std::filesystem::perms(0700), ""},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        const auto dir = tmp / "vetra.hub";
        std::filesystem::create_directory(dir);
        std::filesystem::permissions(dir, c.mode);
        const auto claim = platform::claimDataDirectory(dir);
        ASSERT_TRUE(claim) << claim.error().message;
        EXPECT_EQ(claim->warning(),
                  c.warning.empty() ? "" : "the data directory " + dir.string() + c.warning);
        EXPECT_EQ(test_support::permissions(dir), 0700U);
    }
}

TEST(DataDir, OneHolderAtATimeNamedByItsProcessId) {
    TempDir tmp;
    std::optional<platform::DataDirLock> first;
    {
        auto claim = platform::claimDataDirectory(tmp.path());
        ASSERT_TRUE(claim);
        first.emplace(std::move(*claim));
    }
    EXPECT_EQ(test_support::readFile(tmp / "vetrahub.lock"), std::to_string(::getpid()) + "\n");
    const auto second = platform::claimDataDirectory(tmp.path());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "another agent (process " + std::to_string(::getpid()) +
                                          ") is already running on the data directory " +
                                          tmp.path().string());
    first.reset();
    EXPECT_TRUE(platform::claimDataDirectory(tmp.path()));  // the file left behind is no lock
}

// A browser the agent started may run on long after the agent ended; it must not keep the
// directory from the next agent.
TEST(DataDir, ProgramsStartedByTheHolderDoNotInheritTheLock) {
    TempDir tmp;
    const auto dir = tmp / "data";
    const auto opener = tmp / "opener";
    std::ofstream(opener) << "#!/bin/sh\nexec sleep 5\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    {
        auto claim = platform::claimDataDirectory(dir);
        ASSERT_TRUE(claim);
        platform::CommandBrowser browser(opener.string(), std::chrono::milliseconds(200));
        ASSERT_TRUE(browser.open("http://127.0.0.1:8081/add"));  // handed over, still running
    }
    EXPECT_TRUE(platform::claimDataDirectory(dir));
}

}  // namespace
