#pragma once

// The status-bar menu behind which each platform's facility sits: a headless one (servers,
// --headless), a Linux AppIndicator one, and later a macOS status item.

#include <functional>
#include <span>
#include <string>

#include "ui/tray/menu_item.h"

namespace tray {

class Tray {
  public:
    virtual ~Tray() = default;

    // Runs the status bar's loop on the calling thread (the main thread for a desktop menu).
    // Calls onReady once the status item exists; onReady must return quickly, so it starts its
    // work in a task of its own. When quit() is called, or SIGINT or SIGTERM arrives, calls
    // onExit with the signal's number (0 after quit()) and then returns.
    virtual void run(std::function<void()> onReady, std::function<void(int signal)> onExit) = 0;

    // The rest may be called from any thread once onReady has been called.

    // Sets the icon from image bytes (ICO or PNG) as a template: only the image's transparency
    // counts, the status bar draws it in its own colour.
    virtual void setTemplateIcon(std::span<const unsigned char> image) = 0;
    virtual void setTooltip(const std::string& text) = 0;
    // The item lives as long as the tray.
    virtual MenuItem& addMenuItem(const std::string& title, const std::string& tooltip) = 0;
    virtual void addSeparator() = 0;
    // Ends the loop of run(); calls after the first do nothing.
    virtual void quit() = 0;

    // The clicks on this menu's items.
    virtual ClickQueue& clicks() = 0;
};

}  // namespace tray
