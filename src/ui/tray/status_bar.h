#pragma once

// The desktop's status-bar menu as the loadable module offers it. The module carries the
// desktop toolkit (GTK and everything it pulls in), so a process that shows no menu never maps
// it; it is loaded only when the shell is about to show the menu (desktop_tray.cpp).
//
// The interface is made of standard types only: the module shares no event-loop or logger state
// with the program, it calls back. Program and module come from one build.

#include <functional>
#include <string>
#include <vector>

namespace tray {

class StatusBar {
  public:
    virtual ~StatusBar() = default;

    // As Tray::run: the toolkit's loop on the calling (main) thread until quit() or
    // SIGINT/SIGTERM, onReady once the item exists, onExit with the signal's number (0 after
    // quit()).
    virtual void run(std::function<void()> onReady, std::function<void(int signal)> onExit) = 0;

    // The rest may be called from any thread once onReady has been called; the calls take effect
    // on the toolkit's loop, in the order they were made.

    // Image bytes (ICO or PNG) shown as a template: only the alpha counts.
    virtual void setTemplateIcon(std::vector<unsigned char> image) = 0;
    virtual void setTitle(std::string text) = 0;
    // `onActivate` runs on the toolkit's thread each time the entry is chosen.
    virtual void addEntry(std::string title, std::string tooltip,
                          std::function<void()> onActivate) = 0;
    virtual void addSeparator() = 0;
    // Ends the loop of run(); calls after the first do nothing.
    virtual void quit() = 0;
};

// What the program lends the module.
struct StatusBarHost {
    // An error line for the program's log.
    std::function<void(const std::string& message)> logError;
};

// The module's one entry point, looked up by this name: a new status bar, or nullptr when no
// display can be opened. The caller owns the result; the module stays loaded for the process's
// life.
using OpenStatusBar = StatusBar* (*)(const StatusBarHost& host);
inline constexpr const char* kOpenStatusBarSymbol = "vetra_open_status_bar_v1";

}  // namespace tray
