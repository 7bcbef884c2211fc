#include "platform/paths.h"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

namespace platform {

std::filesystem::path applicationSupportDir(const std::filesystem::path& override) {
    if (!override.empty()) {
        return override;
    }
    const char* home = std::getenv("HOME");
    const std::filesystem::path base = home != nullptr && *home ? home : "";
#ifdef __APPLE__
    return base / "Library" / "Application Support" / "vetra.hub";
#else
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg) {
        return std::filesystem::path(xdg) / "vetra.hub";
    }
    return base / ".local" / "share" / "vetra.hub";
#endif
}

bool ensurePrivateDirectory(const std::filesystem::path& dir) {
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            return false;
        }
        ::chmod(dir.c_str(), 0700);
    }
    return std::filesystem::is_directory(dir, ec);
}

}  // namespace platform
