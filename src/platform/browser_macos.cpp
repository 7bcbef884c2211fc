#include "platform/browser.h"

namespace platform {

std::string desktopOpenCommand() {
    return "open";
}

}  // namespace platform
