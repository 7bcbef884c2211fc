#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "logger/backup_files.h"
#include "logger/line_safety.h"
#include "logger/logger.h"
#include "support/log_capture.h"

namespace {

using namespace std::chrono_literals;
using test_support::LogCapture;
using test_support::TempDir;

std::string gunzip(const std::filesystem::path& path, bool& valid) {
    gzFile gz = ::gzopen(path.c_str(), "rb");
    std::string out;
    char buffer[4096];
    int n = 0;
    while (gz != nullptr && (n = ::gzread(gz, buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    valid = gz != nullptr && n == 0 && ::gzclose(gz) == Z_OK;
    return out;
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

void settle() {
    auto writer = std::dynamic_pointer_cast<logger::RotatingFileWriter>(logger::Log.output());
    ASSERT_NE(writer, nullptr);
    writer->settle();
}

int firstLineNumber(const std::string& text) {
    std::smatch match;
    EXPECT_TRUE(std::regex_search(text, match, std::regex(R"(entry (\d+) )"))) << text;
    return match.empty() ? -1 : std::stoi(match[1].str());
}

TEST(Rotation, KeepsThreeGzippedCopiesOfWholeLinesAndStartsAFreshFile) {
    constexpr std::uintmax_t kMax = 2000;
    LogCapture log(logger::RotationSettings{.maxBytes = kMax});
    for (int i = 0; i < 120; ++i) {  // about 6 files' worth
        logger::info().format("entry %d %s", i, std::string(40, 'z'));
    }
    settle();

    const std::regex rotated(R"(vetrahub-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.\d{3}\.log\.gz)");
    std::vector<std::filesystem::path> copies;
    for (const auto& path : filesIn(log.dir())) {
        if (path.filename() == "vetrahub.log") {
            continue;
        }
        EXPECT_TRUE(std::regex_match(path.filename().string(), rotated)) << path;
        EXPECT_EQ(test_support::permissions(path), 0600U) << path;
        copies.push_back(path);
    }
    ASSERT_EQ(copies.size(), 3U);  // the older copies were deleted

    // Names sort by time; the kept copies are the newest and continue into the current file.
    int expectedNext = -1;
    for (const auto& copy : copies) {
        bool valid = false;
        const auto text = gunzip(copy, valid);
        ASSERT_TRUE(valid) << copy;
        EXPECT_LE(text.size(), kMax);
        EXPECT_EQ(text.back(), '\n');
        const auto lines = std::count(text.begin(), text.end(), '\n');
        const int first = firstLineNumber(text);
        if (expectedNext >= 0) {
            EXPECT_EQ(first, expectedNext);
        }
        expectedNext = first + static_cast<int>(lines);
    }
    const auto current = log.text();
    EXPECT_LE(current.size(), kMax);
    EXPECT_EQ(firstLineNumber(current), expectedNext);
    EXPECT_TRUE(current.find("entry 119 ") != std::string::npos);
}

TEST(Rotation, FirstWriteCompressesLeftoversAndDeletesCopiesOlderThanTwoDays) {
    TempDir dir;
    const auto file = dir.path() / "vetrahub.log";
    const auto now = std::chrono::system_clock::now();
    const auto old = logger::backupPath(file, now - 49h);
    const auto recent = logger::backupPath(file, now - 1h);
    std::ofstream(old.string() + ".gz") << "stale";
    std::ofstream(recent) << "left from a run cut short\n";

    {
        logger::RotatingFileWriter writer(file, {});
        writer.write("line\n");
        writer.settle();
    }
    EXPECT_EQ(filesIn(dir.path()),
              (std::vector<std::filesystem::path>{recent.string() + ".gz", file}));
    bool valid = false;
    EXPECT_EQ(gunzip(recent.string() + ".gz", valid), "left from a run cut short\n");
    EXPECT_TRUE(valid);
}

TEST(Rotation, BackupNamesCarryTheRotationTimeBeforeTheExtension) {
    const std::filesystem::path file = "/data/vetrahub.log";
    std::tm utc{
        .tm_sec = 52, .tm_min = 28, .tm_hour = 5, .tm_mday = 15, .tm_mon = 11, .tm_year = 126};
    const auto when = std::chrono::system_clock::from_time_t(::timegm(&utc)) + 123ms;
    const auto path = logger::backupPath(file, when);
    EXPECT_EQ(path, "/data/vetrahub-2026-12-15T05-28-52.123.log");

    struct Case {
        std::string name;
        bool recognised;
        bool compressed;
    };
    const Case cases[] = {
        {"vetrahub-2026-12-15T05-28-52.123.log", true, false},
        {"vetrahub-2026-12-15T05-28-52.123.log.gz", true, true},
        {"vetrahub.log", false, false},
        {"vetrahub-2026-12-15.log", false, false},
        {"other-2026-12-15T05-28-52.123.log", false, false},
        {"vetrahub-2026-12-15T05-28-52.123.txt", false, false},
        {"devices.db", false, false},
    };
    for (const auto& c : cases) {
        const auto backup = logger::parseBackup(file, c.name);
        ASSERT_EQ(backup.has_value(), c.recognised) << c.name;
        if (backup) {
            EXPECT_EQ(backup->time, when) << c.name;
            EXPECT_EQ(backup->compressed, c.compressed) << c.name;
        }
    }
}

TEST(LogFile, IsWrittenOnlyAsARegularFileOfThisUserNeverThroughALink) {
    TempDir dir;
    const auto elsewhere = dir / "elsewhere.txt";
    { std::ofstream(elsewhere) << "someone else's file\n"; }
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> plant;
    };
    const Case cases[] = {
        {"a symbolic link to another file",
         [&](const std::filesystem::path& log) {
             std::filesystem::create_symlink(elsewhere, log);
         }},
        {"a dangling symbolic link",
         [&](const std::filesystem::path& log) {
             std::filesystem::create_symlink(dir / "nothing-yet", log);
         }},
        {"a directory",
         [](const std::filesystem::path& log) { std::filesystem::create_directory(log); }},
        // With no reader, opening it for writing would wait for one forever.
        {"a named pipe", [](const std::filesystem::path& log) { ::mkfifo(log.c_str(), 0600); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir data;
        const auto log = logger::logFilePath(data.path());
        c.plant(log);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        logger::InitLogger(logger::Level::Debug, "v1.7.1", data.path());
        logger::info().print("a line of the agent");
        logger::info().print("and another");
        logger::Log.flush();
        testing::internal::GetCapturedStdout();
        const auto notice = testing::internal::GetCapturedStderr();
        logger::Log.setOutput(nullptr);
        EXPECT_EQ(test_support::readFile(elsewhere), "someone else's file\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "nothing-yet"));
        EXPECT_EQ(notice.find("vetrahub: the log file " + log.string() + " is not written: "), 0U)
            << notice;
        EXPECT_EQ(std::count(notice.begin(), notice.end(), '\n'), 1) << "one notice: " << notice;
    }
}

TEST(LogFile, ADeletedOrReplacedLogIsOpenedAgain) {
    LogCapture log;
    logger::info().print("before");
    logger::Log.flush();
    std::filesystem::remove(log.file());
    std::this_thread::sleep_for(1100ms);  // the writer looks at most once a second
    logger::info().print("after the deletion");
    EXPECT_TRUE(log.contains("after the deletion")) << log.text();
    EXPECT_FALSE(log.contains("before"));
    EXPECT_EQ(test_support::permissions(log.file()), 0600U);

    std::filesystem::rename(log.file(), log.dir() / "moved.log");
    std::this_thread::sleep_for(1100ms);
    logger::info().print("after the rename");
    EXPECT_TRUE(log.contains("after the rename")) << log.text();
    EXPECT_EQ(test_support::readFile(log.dir() / "moved.log").find("after the rename"),
              std::string::npos);
}

TEST(LogFile, OneLineIsBoundedWhateverItsMessage) {
    LogCapture log;
    struct Case {
        std::string message;
        std::size_t cut;  // bytes left out; 0: the line is whole
    };
    const Case cases[] = {
        {std::string(70 * 1024, 'a'), 70 * 1024 - logger::kMessageLimit},
        // Escaped, each byte takes four: the bound holds for the escaped text.
        {std::string(20 * 1024, '\x01'), 20 * 1024 * 4 - logger::kMessageLimit},
        {std::string(1000, 'b'), 0},
    };
    for (const auto& c : cases) {
        logger::info().print(c.message);
        const auto line = log.lines().back();
        EXPECT_LE(line.size(), logger::kMessageLimit + 200);
        const auto marker = " [" + std::to_string(c.cut) + " more bytes]";
        EXPECT_EQ(line.find(marker) != std::string::npos, c.cut != 0) << line.substr(0, 100);
    }
    // A character is never cut in two.
    std::string umlauts;
    for (int i = 0; i < 10000; ++i) {
        umlauts += "\xC3\xBC";
    }
    logger::info().print("x", umlauts);
    const auto line = log.lines().back();
    EXPECT_EQ(line.find("\\x"), std::string::npos) << "no broken byte was escaped";
}

}  // namespace
