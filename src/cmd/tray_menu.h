#pragma once

#include "cmd/cycle_context.h"
#include "common/async.h"
#include "platform/browser.h"
#include "ui/tray/tray.h"

namespace cmd {

// The four items of the status-bar menu and the loop that serves their clicks.
class TrayMenu {
  public:
    TrayMenu(tray::Tray& tray, platform::Browser& browser, asio::thread_pool& pool,
             tray::MenuItem& add, tray::MenuItem& list, tray::MenuItem& logs, tray::MenuItem& quit)
        : tray_(tray),
          browser_(browser),
          pool_(pool),
          add_(add),
          list_(list),
          logs_(logs),
          quit_(quit) {}

    // The menu loop of one cycle: opens the console's pages on 127.0.0.1 at `port`, whatever
    // the listen host. Returns after "Quit" (having asked the tray to quit) or when `context` is
    // cancelled (logging "Tray stopped").
    asio::awaitable<void> Run(CycleContext& context, int port);

  private:
    asio::awaitable<void> openPage(int port, const char* path);

    tray::Tray& tray_;
    platform::Browser& browser_;
    asio::thread_pool& pool_;
    tray::MenuItem& add_;
    tray::MenuItem& list_;
    tray::MenuItem& logs_;
    tray::MenuItem& quit_;
};

// Sets the icon and tooltip and adds the items: "Add", "Show miners", "Show logs", a separator,
// "Quit".
TrayMenu initTray(tray::Tray& tray, platform::Browser& browser, asio::thread_pool& pool);

}  // namespace cmd
