#pragma once

// Points the process-wide logger at a log file in a fresh temporary directory, with the agent's
// line template, so a test can read back exactly what was logged.

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "logger/logger.h"
#include "support/temp_dir.h"

namespace test_support {

class LogCapture {
  public:
    explicit LogCapture(logger::RotationSettings rotation = {}) {
        logger::InitLogger(logger::Level::Debug, "v1.7.1", dir_.path(), rotation);
    }
    ~LogCapture() { logger::Log.setOutput(nullptr); }

    const std::filesystem::path& dir() const { return dir_.path(); }
    // For a death test, before it forks: the logger's flushing thread, caught holding the
    // logger's lock at that moment, would leave the child waiting for the lock forever. Lines
    // then go to the file one at a time; a child that wants them held calls holdLines().
    void stopFlushingThread() const { logger::Log.setFlushDelay(std::chrono::milliseconds(0)); }
    static void holdLines() { logger::Log.setFlushDelay(logger::kAgentFlushDelay); }
    std::filesystem::path file() const { return logger::logFilePath(dir_.path()); }
    // What was logged so far (the logger holds lines for a moment: they are pushed first).
    std::string text() const {
        logger::Log.flush();
        return readFile(file());
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(text());
        for (std::string line; std::getline(in, line);) {
            out.push_back(line);
        }
        return out;
    }
    bool contains(std::string_view needle) const {
        return text().find(needle) != std::string::npos;
    }
    // The message part of every line, in order ("[LVL][time]: -  <message> (file:line) ...").
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& line : lines()) {
            const auto start = line.find("]: -  ");
            const auto method = line.rfind(" (");
            const auto end = method == std::string::npos || method == 0
                                 ? std::string::npos
                                 : line.rfind(" (", method - 1);
            if (start != std::string::npos && end != std::string::npos && end > start) {
                out.push_back(line.substr(start + 6, end - start - 6));
            }
        }
        return out;
    }

  private:
    TempDir dir_;
};

}  // namespace test_support
