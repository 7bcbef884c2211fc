#include "platform/data_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/paths.h"

namespace platform {
namespace {

constexpr const char* kLockFile = "vetrahub.lock";

// The process id the holder wrote into the lock file; empty when there is none yet.
std::string lockHolder(int fd) {
    char text[24] = {};
    const auto size = ::pread(fd, text, sizeof text - 1, 0);
    std::string holder(text, size > 0 ? static_cast<std::size_t>(size) : 0);
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) {
        holder.pop_back();
    }
    return holder;
}

// Takes every right of other users away from the directory; what was done, for the operator.
std::string tightened(const std::filesystem::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || (st.st_mode & 077) == 0) {
        return {};
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    const auto place =
        "the data directory " + dir.string() + " was open to other users (mode " + mode + ")";
    if (::chmod(dir.c_str(), 0700) != 0) {
        return place + " and cannot be made private: " + std::strerror(errno);
    }
    return place + "; it is 0700 now";
}

void recordHolder(int fd) {
    const auto text = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const auto written = ::pwrite(fd, text.data(), text.size(), 0);
    }
}

}  // namespace

DataDirLock::~DataDirLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

common::Result<DataDirLock> claimDataDirectory(const std::filesystem::path& dir) {
    const auto place = "the data directory " + dir.string();
    if (const auto made = ensurePrivateDirectory(dir); !made) {
        return common::fail(place + " cannot be created: " + made.error().message);
    }
    // The store and the log create files beside the lock file, so the directory itself must be
    // writable: opening a lock file left by an earlier run would succeed without that.
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return common::fail(place + " is not writable: " + std::strerror(errno));
    }
    const auto file = dir / kLockFile;
    // Close-on-exec: a browser started by the agent may outlive it and must not keep the lock.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return common::fail(place + " is not writable: " + std::strerror(errno));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        const auto holder = lockHolder(fd);
        ::close(fd);
        if (error != EWOULDBLOCK) {
            return common::fail(place + " cannot be locked: " + std::strerror(error));
        }
        const auto who = holder.empty() ? std::string("another agent")
                                        : "another agent (process " + holder + ")";
        return common::fail(who + " is already running on " + place);
    }
    recordHolder(fd);
    DataDirLock lock(fd);
    lock.warning_ = tightened(dir);
    return lock;
}

}  // namespace platform
