#include "logger/rotating_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace logger {

RotatingFileWriter::RotatingFileWriter(std::filesystem::path file, RotationSettings settings)
    : file_(std::move(file)), settings_(settings) {}

RotatingFileWriter::~RotatingFileWriter() {
    if (out_ != nullptr) {
        std::fclose(out_);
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
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    out_ = ::fdopen(fd, "a");
    if (out_ == nullptr) {
        ::close(fd);
        return false;
    }
    struct stat st {};
    size_ = ::fstat(fd, &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
    return true;
}

void RotatingFileWriter::rotate() {
    // Rotation lands with its own change; until then the file only grows.
}

void RotatingFileWriter::write(std::string_view line) {
    if (!open()) {
        return;
    }
    if (size_ > 0 && size_ + line.size() > settings_.maxBytes) {
        rotate();
        if (!open()) {
            return;
        }
    }
    if (std::fwrite(line.data(), 1, line.size(), out_) == line.size()) {
        size_ += line.size();
    }
    std::fflush(out_);
}

void RotatingFileWriter::flush() {
    if (out_ != nullptr) {
        std::fflush(out_);
    }
}

}  // namespace logger
