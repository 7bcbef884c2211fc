#pragma once

#include <memory>

#include "ui/tray/tray.h"

namespace tray {

// The desktop's status-bar menu (Linux: AppIndicator), or nullptr when this build has none or
// no display can be opened. Call on the main thread, which must then call run().
std::unique_ptr<Tray> makeDesktopTray(asio::any_io_executor executor);

}  // namespace tray
