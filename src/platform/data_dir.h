#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "common/error.h"

namespace platform {

// The agent's hold on its data directory for the life of the process: an exclusive lock on the
// file "vetrahub.lock" in it, which holds the owner's process id. The kernel drops the lock when
// the process ends, however it ends; the file itself stays. Programs the agent starts (the
// browser opener) do not inherit the lock.
class DataDirLock {
  public:
    DataDirLock(DataDirLock&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), warning_(std::move(other.warning_)) {}
    DataDirLock& operator=(DataDirLock&&) = delete;
    DataDirLock(const DataDirLock&) = delete;
    ~DataDirLock();

    // What the claim changed or could not change about the directory, for the operator: empty
    // when nothing.
    const std::string& warning() const { return warning_; }

  private:
    friend common::Result<DataDirLock> claimDataDirectory(const std::filesystem::path& dir);
    explicit DataDirLock(int fd) : fd_(fd) {}

    int fd_ = -1;
    std::string warning_;
};

// Creates the directory when missing (mode 0700), tightens an existing one that other users may
// enter or read to 0700 (the store and the log hold passwords and keys; `warning` says so),
// checks that this process can write in it and locks it. Errors:
//   "the data directory /d cannot be created: Not a directory"
//   "the data directory /d is not writable: Read-only file system"
//   "another agent (process 4242) is already running on the data directory /d"
common::Result<DataDirLock> claimDataDirectory(const std::filesystem::path& dir);

}  // namespace platform
