#include "platform/paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace platform {

std::filesystem::path applicationSupportDir(const std::filesystem::path& override) {
    if (!override.empty()) {
        return override;
    }
    return defaultSupportDir([](const char* name) { return std::getenv(name); });
}

common::Status ensurePrivateDirectory(const std::filesystem::path& dir) {
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            return common::fail(ec.message());
        }
        ::chmod(dir.c_str(), 0700);
    }
    if (!std::filesystem::is_directory(dir, ec)) {
        return common::fail(std::strerror(ENOTDIR));
    }
    return {};
}

}  // namespace platform
