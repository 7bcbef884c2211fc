#pragma once

#include <filesystem>
#include <memory>

#include "ui/tray/tray.h"

namespace tray {

// Where the program looks for the status-bar module: beside the program in the directory the
// package installs it to (the build tree lays it out the same way).
std::filesystem::path statusBarModulePath();

// Loads the module at `module` and opens its status bar as a Tray whose clicks go to `executor`.
// nullptr, with a warning in the log saying why, when the module cannot be loaded or has no entry
// point; nullptr without one when the module finds no display.
std::unique_ptr<Tray> loadStatusBarTray(const std::filesystem::path& module,
                                        asio::any_io_executor executor);

}  // namespace tray
