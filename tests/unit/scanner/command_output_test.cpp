#include "scanner/command_output.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Argv = std::vector<std::string>;

TEST(RunCommandOutput, PassesArgumentsUnchangedAndCapturesStandardOutput) {
    EXPECT_EQ(scanner::runCommandOutput(Argv{"/bin/echo", "a  b", "$(id); -d *"}).value(),
              "a  b $(id); -d *\n");
    EXPECT_EQ(scanner::runCommandOutput(Argv{"/bin/sh", "-c", "echo out; echo err >&2"}).value(),
              "out\n");
    const auto large = scanner::runCommandOutput(Argv{"/bin/sh", "-c", "seq 1 100000"});
    ASSERT_TRUE(large.has_value());
    EXPECT_TRUE(large->ends_with("\n99999\n100000\n"));
}

TEST(RunCommandOutput, ReportsCommandsThatFailOrCannotStart) {
    EXPECT_EQ(scanner::runCommandOutput(Argv{"/bin/false"}).error().message, "exit status 1");
    EXPECT_EQ(scanner::runCommandOutput(Argv{"/bin/sh", "-c", "exit 7"}).error().message,
              "exit status 7");
    EXPECT_EQ(scanner::runCommandOutput(Argv{"/bin/sh", "-c", "kill -TERM $$"}).error().message,
              "signal: Terminated");
    EXPECT_EQ(scanner::runCommandOutput(Argv{"/nonexistent/arp", "-a"}).error().message,
              "fork/exec /nonexistent/arp: No such file or directory");
    // No PATH search: a bare name is not looked up.
    EXPECT_FALSE(scanner::runCommandOutput(Argv{"echo", "x"}).has_value());
    EXPECT_FALSE(scanner::runCommandOutput(Argv{}).has_value());
}

}  // namespace
