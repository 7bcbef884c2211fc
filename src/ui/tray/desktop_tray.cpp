#include "ui/tray/desktop_tray.h"

#include <dlfcn.h>

#include <deque>
#include <mutex>

#include "logger/logger.h"
#include "ui/tray/status_bar.h"
#include "ui/tray/status_bar_module.h"

namespace tray {
namespace {

// The module's status bar behind the program's Tray: the menu items and their click queue live
// here, on the program's side; the module only draws and reports activations.
class StatusBarTray final : public Tray {
  public:
    StatusBarTray(asio::any_io_executor executor, std::unique_ptr<StatusBar> bar)
        : clicks_(std::move(executor)), bar_(std::move(bar)) {}

    void run(std::function<void()> onReady, std::function<void(int signal)> onExit) override {
        bar_->run(std::move(onReady), std::move(onExit));
    }
    void setTemplateIcon(std::span<const unsigned char> image) override {
        bar_->setTemplateIcon({image.begin(), image.end()});
    }
    // An indicator has no tooltip; its title is what hosts show in its place.
    void setTooltip(const std::string& text) override { bar_->setTitle(text); }
    MenuItem& addMenuItem(const std::string& title, const std::string& tooltip) override {
        MenuItem* item = nullptr;
        {
            std::lock_guard lock(mutex_);
            item = items_.emplace_back(std::make_unique<MenuItem>(clicks_, title, tooltip)).get();
        }
        bar_->addEntry(title, tooltip, [item] { item->click(); });
        return *item;
    }
    void addSeparator() override { bar_->addSeparator(); }
    void quit() override { bar_->quit(); }
    ClickQueue& clicks() override { return clicks_; }

  private:
    ClickQueue clicks_;
    std::mutex mutex_;
    std::deque<std::unique_ptr<MenuItem>> items_;
    // Declared last: the module's loop may still activate an entry until the bar is gone.
    std::unique_ptr<StatusBar> bar_;
};

}  // namespace

std::filesystem::path statusBarModulePath() {
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (program.parent_path() / VETRA_STATUS_BAR_MODULE).lexically_normal();
}

std::unique_ptr<Tray> loadStatusBarTray(const std::filesystem::path& module,
                                        asio::any_io_executor executor) {
    // Never closed: the status bar's code must outlive every object it made.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        logger::warning().format("Status-bar menu module could not be loaded: %s", ::dlerror());
        return nullptr;
    }
    const auto open = reinterpret_cast<OpenStatusBar>(::dlsym(handle, kOpenStatusBarSymbol));
    if (open == nullptr) {
        logger::warning().format("Status-bar menu module %s has no entry point %s", module.string(),
                                 kOpenStatusBarSymbol);
        return nullptr;
    }
    StatusBarHost host{
        .logError = [](const std::string& message) { logger::error().print(message); }};
    std::unique_ptr<StatusBar> bar(open(host));
    if (!bar) {
        return nullptr;
    }
    return std::make_unique<StatusBarTray>(std::move(executor), std::move(bar));
}

std::unique_ptr<Tray> makeDesktopTray(asio::any_io_executor executor) {
    return loadStatusBarTray(statusBarModulePath(), std::move(executor));
}

}  // namespace tray
