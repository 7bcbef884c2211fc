#include "platform/paths.h"

namespace platform {

std::filesystem::path defaultSupportDir(const std::function<const char*(const char*)>& getenv) {
    if (const char* xdg = getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg) {
        return std::filesystem::path(xdg) / "vetra.hub";
    }
    const char* home = getenv("HOME");
    const std::filesystem::path base = home != nullptr && *home ? home : "";
    return base / ".local" / "share" / "vetra.hub";
}

}  // namespace platform
