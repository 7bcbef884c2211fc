#include "logger/rotating_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include "logger/backup_files.h"

namespace logger {

namespace {

std::string openProblem(int error) {
    if (error == ELOOP) {
        return "it is a symbolic link";
    }
    // A named pipe without a reader, opened without waiting for one.
    if (error == ENXIO) {
        return "it is not a regular file";
    }
    return std::strerror(error);
}

}  // namespace

common::Result<int> openOwnLogForReading(const std::filesystem::path& file) {
    // O_NONBLOCK: a named pipe in its place must be refused, not waited on for a writer.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return common::fail(errno == ENOENT ? std::string("File not found") : openProblem(errno));
    }
    if (auto problem = ownLogFileProblem(fd); !problem.empty()) {
        ::close(fd);
        return common::fail(std::move(problem));
    }
    return fd;
}

std::string ownLogFileProblem(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return "it is not a regular file";
    }
    if (st.st_uid != ::geteuid()) {
        return "it belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    }
    return {};
}

RotatingFileWriter::RotatingFileWriter(std::filesystem::path file, RotationSettings settings)
    : file_(std::move(file)), settings_(settings) {}

RotatingFileWriter::~RotatingFileWriter() {
    writeHeld();
    if (out_ != nullptr) {
        std::fclose(out_);
    }
    {
        std::lock_guard lock(mill_mutex_);
        stopping_ = true;
    }
    mill_changed_.notify_all();
    if (miller_.joinable()) {
        miller_.join();
    }
}

bool RotatingFileWriter::open() {
    if (out_ != nullptr) {
        return true;
    }
    std::error_code ec;
    const auto dir = file_.parent_path();
    if (!dir.empty() && !std::filesystem::exists(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        ::chmod(dir.c_str(), 0700);
    }
    // O_NONBLOCK: a named pipe in its place must be refused, not waited on for a reader (the
    // flag changes nothing for the regular file that is then the only one taken).
    const int fd = ::open(
        file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    const auto refusal = fd < 0 ? openProblem(errno) : ownLogFileProblem(fd);
    if (!refusal.empty()) {
        if (fd >= 0) {
            ::close(fd);
        }
        if (!refusalReported_) {
            refusalReported_ = true;
            std::fprintf(stderr, "vetrahub: the log file %s is not written: %s\n", file_.c_str(),
                         refusal.c_str());
        }
        return false;
    }
    refusalReported_ = false;
    out_ = ::fdopen(fd, "a");
    if (out_ == nullptr) {
        ::close(fd);
        return false;
    }
    struct stat st {};
    size_ = ::fstat(fd, &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
    if (!opened_before_) {
        opened_before_ = true;
        // Copies left by an earlier run may still wait for compression or pruning.
        if (!listBackups(file_).empty()) {
            requestMill();
        }
    }
    return true;
}

void RotatingFileWriter::reopenIfGone() {
    const auto now = std::chrono::steady_clock::now();
    if (out_ == nullptr || now - lastChecked_ < std::chrono::seconds(1)) {
        return;
    }
    lastChecked_ = now;
    struct stat open {};
    struct stat named {};
    const bool same = ::fstat(::fileno(out_), &open) == 0 && open.st_nlink > 0 &&
                      ::lstat(file_.c_str(), &named) == 0 && named.st_dev == open.st_dev &&
                      named.st_ino == open.st_ino;
    if (!same) {
        writeHeld();
        std::fclose(out_);
        out_ = nullptr;
    }
}

void RotatingFileWriter::rotate() {
    writeHeld();
    std::fclose(out_);
    out_ = nullptr;
    size_ = 0;
    // Two rotations within one millisecond would share a name, and a name reused after its copy
    // was pruned would sort before newer copies: every copy is stamped at least 1 ms after the
    // previous one, and after any copy already on disk.
    auto when = std::max(
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()),
        std::chrono::time_point_cast<std::chrono::milliseconds>(lastStamp_) +
            std::chrono::milliseconds(1));
    auto target = backupPath(file_, when);
    std::error_code ec;
    while (std::filesystem::exists(target, ec) ||
           std::filesystem::exists(target.string() + ".gz", ec)) {
        when += std::chrono::milliseconds(1);
        target = backupPath(file_, when);
    }
    lastStamp_ = when;
    std::filesystem::rename(file_, target, ec);
    requestMill();
}

void RotatingFileWriter::write(std::string_view line) {
    reopenIfGone();
    if (!open()) {
        return;
    }
    if (size_ > 0 && size_ + line.size() > settings_.maxBytes) {
        rotate();
        if (!open()) {
            return;
        }
    }
    if (hold_) {
        if (held_.size() + line.size() > kHeldBytes) {
            writeHeld();
        }
        held_ += line;
        size_ += line.size();
        return;
    }
    if (std::fwrite(line.data(), 1, line.size(), out_) == line.size()) {
        size_ += line.size();
    }
    std::fflush(out_);
}

void RotatingFileWriter::writeHeld() {
    if (held_.empty() || out_ == nullptr) {
        return;
    }
    // Lines that cannot be written are lost, as a line written at once would be.
    std::fwrite(held_.data(), 1, held_.size(), out_);
    std::fflush(out_);
    held_.clear();
}

void RotatingFileWriter::flush() {
    writeHeld();
    if (out_ != nullptr) {
        std::fflush(out_);
    }
}

void RotatingFileWriter::settle() {
    std::unique_lock lock(mill_mutex_);
    mill_changed_.wait(lock, [this] { return !mill_requested_ && !milling_; });
}

void RotatingFileWriter::requestMill() {
    {
        std::lock_guard lock(mill_mutex_);
        mill_requested_ = true;
        if (!miller_.joinable()) {
            miller_ = std::thread([this] { millLoop(); });
        }
    }
    mill_changed_.notify_all();
}

void RotatingFileWriter::millLoop() {
    std::unique_lock lock(mill_mutex_);
    for (;;) {
        mill_changed_.wait(lock, [this] { return mill_requested_ || stopping_; });
        if (!mill_requested_) {
            return;
        }
        mill_requested_ = false;
        milling_ = true;
        lock.unlock();
        millOnce();
        lock.lock();
        milling_ = false;
        mill_changed_.notify_all();
    }
}

void RotatingFileWriter::millOnce() {
    const auto cutoff = std::chrono::system_clock::now() - settings_.maxAge;
    // A copy and its compressed form (left when a compression was cut short) count as one.
    std::set<std::filesystem::path> kept;
    std::error_code ec;
    for (const auto& backup : listBackups(file_)) {
        auto base = backup.path;
        if (backup.compressed) {
            base.replace_extension();
        }
        const bool known = kept.contains(base);
        const bool tooMany = settings_.maxBackups > 0 && !known &&
                             kept.size() >= static_cast<std::size_t>(settings_.maxBackups);
        const bool tooOld = settings_.maxAge.count() > 0 && backup.time < cutoff;
        if (tooMany || tooOld) {
            std::filesystem::remove(backup.path, ec);
            continue;
        }
        kept.insert(base);
    }
    if (!settings_.compress) {
        return;
    }
    for (const auto& base : kept) {
        if (std::filesystem::exists(base, ec)) {
            gzipFile(base, base.string() + ".gz");
        }
    }
}

}  // namespace logger
