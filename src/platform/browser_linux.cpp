#include "platform/browser.h"

namespace platform {

std::string desktopOpenCommand() {
    return "xdg-open";
}

}  // namespace platform
