// The system log out of archives that the system's own tar and gzip made.

#include "device/whatsminer/log_archive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/temp_dir.h"

namespace {

using whatsminer::systemLogFromArchive;

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// `files` packed by `tar czf` (or `tar cf` when `compress` is false) from a fresh directory.
std::string archiveOf(const std::vector<std::pair<std::string, std::string>>& files,
                      bool compress = true) {
    test_support::TempDir dir;
    for (const auto& [name, text] : files) {
        writeFile(dir.path() / "in" / name, text);
    }
    const auto archive = dir.path() / "logs.tgz";
    const auto command = "tar -C '" + (dir.path() / "in").string() + "' -c" +
                         (compress ? "z" : "") + "f '" + archive.string() + "' .";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return test_support::readFile(archive);
}

TEST(LogArchive, TheSystemLogsLastBytesAmongTheMinersLogFiles) {
    std::string system;
    for (int line = 1; line <= 300; ++line) {
        system += "system line " + std::to_string(line) + "\n";
    }
    const auto archive = archiveOf({{"127.0.0.1.logs/miner.log", "miner: chain 1 ok\n"},
                                    {"127.0.0.1.logs/system.log", system},
                                    {"127.0.0.1.logs/zz.log", std::string(2000, 'z')}});
    const auto log = systemLogFromArchive(archive, 2000);
    ASSERT_TRUE(log) << log.error().message;
    EXPECT_EQ(*log, system.substr(system.size() - 2000));
}

TEST(LogArchive, OtherNamesAndForms) {
    EXPECT_EQ(systemLogFromArchive(archiveOf({{"var/log/syslog", "syslog text\n"}}), 2000),
              "syslog text\n");
    EXPECT_EQ(systemLogFromArchive(archiveOf({{"messages", "plain tar\n"}}, false), 2000),
              "plain tar\n");
    EXPECT_EQ(systemLogFromArchive(archiveOf({{"miner.log", "x"}, {"kernel.log", "y"}}), 2000)
                  .error()
                  .message,
              "log archive: no system log among its 2 files");
}

TEST(LogArchive, ABrokenArchiveFails) {
    const auto archive = archiveOf({{"system.log", std::string(5000, 's')}});
    EXPECT_EQ(systemLogFromArchive(archive.substr(0, archive.size() / 2), 2000).error().message,
              "log archive: not a complete gzip stream");
}

}  // namespace
