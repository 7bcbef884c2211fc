#include "platform/paths.h"

namespace platform {

std::filesystem::path defaultSupportDir(const std::function<const char*(const char*)>& getenv) {
    const char* home = getenv("HOME");
    const std::filesystem::path base = home != nullptr && *home ? home : "";
    return base / "Library" / "Application Support" / "vetra.hub";
}

}  // namespace platform
