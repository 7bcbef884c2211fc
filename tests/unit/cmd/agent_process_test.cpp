// The agent as a program: started with its options, stopped with a signal, judged by its exit
// status, its standard output and the files it leaves.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "database/connector.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using test_support::readFile;
using test_support::TempDir;

class Agent {
  public:
    Agent(const std::vector<std::string>& args, const std::vector<std::string>& environment,
          const std::filesystem::path& output) {
        std::vector<std::string> argv = {VETRA_AGENT_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> envp = environment;
        envp.push_back("PATH=/usr/bin:/bin");
        for (const char* inherited : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(inherited)) {
                envp.push_back(std::string(inherited) + "=" + value);
            }
        }
        std::vector<char*> argvPtrs;
        for (auto& arg : argv) {
            argvPtrs.push_back(arg.data());
        }
        argvPtrs.push_back(nullptr);
        std::vector<char*> envPtrs;
        for (auto& entry : envp) {
            envPtrs.push_back(entry.data());
        }
        envPtrs.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 1, output.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
        EXPECT_EQ(::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, argvPtrs.data(),
                                envPtrs.data()),
                  0);
        ::posix_spawn_file_actions_destroy(&actions);
    }
    ~Agent() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    void signal(int number) { ::kill(pid_, number); }

    // The exit status, or -1 when the agent was still running after `limit` (it is killed).
    int exitStatus(std::chrono::milliseconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    pid_t pid_ = 0;
};

bool waitForText(const std::filesystem::path& file, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (readFile(file).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::int64_t scalar(const std::filesystem::path& db, const char* sql) {
    SQLite::Database handle(db, SQLite::OPEN_READONLY);
    SQLite::Statement query(handle, sql);
    return query.executeStep() ? query.getColumn(0).getInt64() : -1;
}

TEST(AgentProcess, VersionHelpAndUnknownOptions) {
    TempDir dir;
    const auto out = dir / "out";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string output;  // a part of it
    };
    const Case cases[] = {
        {{"--version"}, 0, "v1.7.1\n"},
        {{"--help"}, 0, "--data-dir DIR"},
        {{"--no-such-option"}, 2, "unknown option: --no-such-option\n"},
    };
    for (const auto& c : cases) {
        Agent agent(c.args, {"HOME=" + dir.path().string()}, out);
        EXPECT_EQ(agent.exitStatus(), c.status) << c.args[0];
        const auto text = readFile(out);
        if (c.args[0] == "--version") {
            EXPECT_EQ(text, c.output);
        } else {
            EXPECT_NE(text.find(c.output), std::string::npos) << text;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir / ".local"));  // nothing was created
}

TEST(AgentProcess, HeadlessRunLeavesAMigratedStoreAndAFormattedLog) {
    TempDir dir;
    const auto data = dir / "data";
    const auto out = dir / "out";
    Agent agent({"--headless", "--data-dir", data.string()}, {"HOME=" + dir.path().string()}, out);
    const auto log = data / "vetrahub.log";
    ASSERT_TRUE(waitForText(log, "Running server on host 127.0.0.1, on port 8081"))
        << readFile(out);
    agent.signal(SIGTERM);
    EXPECT_EQ(agent.exitStatus(), 0);

    const auto db = data / "devices.db";
    EXPECT_EQ(scalar(db, "SELECT version FROM schema_migrations WHERE dirty = 0"), 6);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM configs"), 1);
    EXPECT_EQ(test_support::permissions(data), 0700U);
    EXPECT_EQ(test_support::permissions(db), 0600U);
    EXPECT_EQ(test_support::permissions(log), 0600U);
    // A headless agent also says where its console is.
    EXPECT_EQ(readFile(out), log.string() + "\nv1.7.1\n" + data.string() +
                                 "/./devices.db\nvetrahub: the console is at "
                                 "http://127.0.0.1:8081/add\n");

    const std::regex form(
        R"(\[(DEBUG|INFO|WARNING|ERROR)\]\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]: -  .+ )"
        R"(\([a-z_]+\.cpp:\d+\) \([A-Za-z_:]+\) v1\.7\.1)");
    std::istringstream lines(readFile(log));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_TRUE(std::regex_match(line, form)) << line;
    }
    EXPECT_GE(count, 6);
    EXPECT_NE(readFile(log).find("]: -  Stopped by signal 15 ("), std::string::npos);
}

TEST(AgentProcess, ADataDirectoryItCannotUseEndsItWithStatus2AndAClearMessage) {
    TempDir dir;
    { std::ofstream(dir / "file") << "x"; }
    const auto out = dir / "out";
    const auto unusable = dir / "file" / "data";
    Agent agent({"--headless", "--data-dir", unusable.string()}, {"HOME=" + dir.path().string()},
                out);
    EXPECT_EQ(agent.exitStatus(), 2);
    EXPECT_EQ(readFile(out), "vetrahub: the data directory " + unusable.string() +
                                 " cannot be created: Not a directory\n");
}

TEST(AgentProcess, ASecondAgentOnTheSameDataDirectoryRefusesAndLeavesTheFirstAlone) {
    TempDir dir;
    const auto data = dir / "data";
    Agent first({"--headless", "--data-dir", data.string()}, {"HOME=" + dir.path().string()},
                dir / "first");
    const auto log = data / "vetrahub.log";
    ASSERT_TRUE(waitForText(log, "Running server on host")) << readFile(dir / "first");
    const auto linesBefore = readFile(log).size();

    Agent second({"--headless", "--data-dir", data.string()}, {"HOME=" + dir.path().string()},
                 dir / "second");
    EXPECT_EQ(second.exitStatus(), 2);
    const std::regex refusal(
        "vetrahub: another agent \\(process \\d+\\) is already running on "
        "the data directory .+/data\n");
    EXPECT_TRUE(std::regex_match(readFile(dir / "second"), refusal)) << readFile(dir / "second");
    EXPECT_EQ(readFile(log).size(), linesBefore);  // nothing of the second in the first's log

    first.signal(SIGTERM);
    EXPECT_EQ(first.exitStatus(), 0);
    // Once the first has ended, the directory is free again.
    Agent third({"--headless", "--data-dir", data.string()}, {"HOME=" + dir.path().string()},
                dir / "third");
    ASSERT_TRUE(waitForText(dir / "third", "devices.db")) << readFile(dir / "third");
    third.signal(SIGTERM);
    EXPECT_EQ(third.exitStatus(), 0) << readFile(dir / "third");
}

// A store of an earlier agent with `devices` miners, left as a bare file.
std::filesystem::path storeWithMiners(const std::filesystem::path& data, int devices) {
    {
        auto store = database::NewDatabaseConnector(data, "./devices.db");
        for (int id = 1; id <= devices; ++id) {
            const auto text = std::to_string(id);
            EXPECT_TRUE(store->AppendDevice(id, "10.0." + std::to_string(id / 250) + "." + text,
                                            "root", "password-" + text, "jwt-" + text,
                                            "antminer_s19", "aa:bb:cc:00:00:" + text, "key"));
        }
    }
    return data / "devices.db";
}

TEST(AgentProcess, AStoreItCannotTrustEndsItWithStatus2BeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> spoil;
        std::string message;  // what follows "vetrahub: the store <path> "
    };
    const Case cases[] = {
        {"a damaged page in the middle",
         [](const std::filesystem::path& db) {
             std::fstream file(db, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(static_cast<std::streamoff>(std::filesystem::file_size(db) / 2));
             const std::string garbage(4096, '\xA5');
             file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
         },
         "is damaged ("},
        {"a truncated file",
         [](const std::filesystem::path& db) {
             std::filesystem::resize_file(db, std::filesystem::file_size(db) / 3);
         },
         "is damaged ("},
        {"written by a newer agent",
         [](const std::filesystem::path& db) {
             SQLite::Database(db, SQLite::OPEN_READWRITE)
                 .exec("UPDATE schema_migrations SET version = 99");
         },
         "is refused: the schema version 99 is newer than this agent's newest migration"},
        {"a migration left dirty",
         [](const std::filesystem::path& db) {
             SQLite::Database(db, SQLite::OPEN_READWRITE)
                 .exec("UPDATE schema_migrations SET dirty = 1");
         },
         "is refused: migration "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto data = dir / "data";
        const auto db = storeWithMiners(data, 484);
        c.spoil(db);
        const auto before = readFile(db);
        const auto out = dir / "out";
        Agent agent({"--headless", "--data-dir", data.string()}, {"HOME=" + dir.path().string()},
                    out);
        EXPECT_EQ(agent.exitStatus(), 2);
        const auto printed = readFile(out);
        EXPECT_NE(
            printed.find("vetrahub: the store " + data.string() + "/./devices.db " + c.message),
            std::string::npos)
            << printed;
        EXPECT_EQ(readFile(db), before);
        EXPECT_FALSE(std::filesystem::exists(data / "devices.db-journal"));
        EXPECT_EQ(readFile(data / "vetrahub.log").find("Running server"), std::string::npos);
    }
}

// A port nobody listens on right now.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST(AgentProcess, WithoutADisplayOrDataDirItRunsHeadlessOnTheStoreInTheHomeDirectory) {
    TempDir dir;
    const auto data = dir.path() / ".local" / "share" / "vetra.hub";
    auto settings = database::defaultConfig();
    settings.Port = freePort();
    {
        // A store from an earlier run, whose settings move the web service to another port.
        auto store = database::NewDatabaseConnector(data, "./devices.db");
        ASSERT_TRUE(store->UpdateConfig(settings));
    }
    const auto out = dir / "out";
    Agent agent({}, {"HOME=" + dir.path().string()}, out);
    const auto port = std::to_string(settings.Port);
    ASSERT_TRUE(waitForText(data / "vetrahub.log", "on port " + port)) << readFile(out);
    agent.signal(SIGINT);
    EXPECT_EQ(agent.exitStatus(), 0);
    EXPECT_EQ(scalar(data / "devices.db", "SELECT count(*) FROM configs"), 1);
    // Without a desktop the start-up page is logged rather than opened.
    EXPECT_NE(
        readFile(data / "vetrahub.log").find("the page is at http://127.0.0.1:" + port + "/add"),
        std::string::npos);
}

}  // namespace
