#include "ui/tray/desktop_tray.h"

namespace tray {

// Built when no status-bar library was found: the agent runs headless.
std::unique_ptr<Tray> makeDesktopTray(asio::any_io_executor) {
    return nullptr;
}

}  // namespace tray
