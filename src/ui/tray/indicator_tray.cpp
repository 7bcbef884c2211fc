// The Linux status-bar menu: an AppIndicator (StatusNotifierItem) driven by GTK's main loop.
// GTK is single-threaded: calls from other threads are queued onto the main loop with
// g_idle_add, which keeps their order.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>

#include <csignal>
#include <deque>
#include <filesystem>
#include <mutex>

#include "logger/logger.h"
#include "ui/tray/desktop_tray.h"

namespace tray {
namespace {

// Runs `work` on GTK's main loop.
template <class Work>
void onMainLoop(Work work) {
    // The caller's stack frame is gone by the time the loop runs the task, so the work moves to
    // the heap and the callback takes it over.
    auto* task = new Work(std::move(work));
    g_idle_add(
        [](gpointer data) -> gboolean {
            // Frees the work once it has run. Returning G_SOURCE_REMOVE matters for that: a second
            // call would use freed memory.
            std::unique_ptr<Work> owned(static_cast<Work*>(data));
            (*owned)();
            return G_SOURCE_REMOVE;
        },
        task);
}

// Decodes the image (ICO or PNG) and keeps only its alpha, drawn in the panel's light colour.
bool writeTemplatePng(std::span<const unsigned char> image, const std::filesystem::path& file) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    // Closing makes the loader finish its input, so a truncated image fails here instead of
    // yielding half a picture.
    const bool loaded = gdk_pixbuf_loader_write(loader, image.data(), image.size(), nullptr) &&
                        gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* decoded = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    bool saved = false;
    if (decoded != nullptr) {
        // Yields a new pixbuf with four bytes per pixel, which the `x * 4` below relies on. Alpha
        // already present is kept; an image without any becomes fully opaque and so ends up a
        // solid block.
        GdkPixbuf* pixbuf = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
        const int width = gdk_pixbuf_get_width(pixbuf);
        const int height = gdk_pixbuf_get_height(pixbuf);
        // Rows may be padded, so the stride can exceed width * 4. With a stride of 64, pixel (3,
        // 2) starts at byte 2 * 64 + 3 * 4 = 140.
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                guchar* pixel = pixels + y * stride + x * 4;
                pixel[0] = pixel[1] = pixel[2] = 0xee;
            }
        }
        saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
        g_object_unref(pixbuf);
    }
    // The loader owns `decoded`, so it is released only after the last use of it.
    g_object_unref(loader);
    return saved;
}

// Widgets are touched only on the thread in run(); the other methods queue tasks that capture
// `this`, so the tray must outlive them.
class IndicatorTray final : public Tray {
  public:
    explicit IndicatorTray(asio::any_io_executor executor) : clicks_(std::move(executor)) {}

    void run(std::function<void()> onReady, std::function<void(int signal)> onExit) override {
        indicator_ =
            app_indicator_new("vetra-hub", "vetrahub", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        menu_ = gtk_menu_new();
        app_indicator_set_menu(indicator_, GTK_MENU(menu_));
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
        for (auto& watch : watches_) {
            watch.tray = this;
            g_unix_signal_add(
                watch.signal,
                [](gpointer data) -> gboolean {
                    // GLib calls this from the main loop, not from the signal handler, so plain
                    // writes and GTK calls are allowed. SIGTERM, for example, leaves 15 in
                    // stopSignal_, which run() hands to onExit.
                    const auto* watch = static_cast<SignalWatch*>(data);
                    watch->tray->stopSignal_ = watch->signal;
                    gtk_main_quit();
                    return G_SOURCE_REMOVE;
                },
                &watch);
        }
        // Queued so that it runs inside gtk_main(), when the indicator and its menu already exist.
        onMainLoop([onReady] { onReady(); });
        gtk_main();
        // After a signal has ended the loop, a late quit() finds this set and queues nothing.
        quitRequested_ = true;
        onExit(stopSignal_);
    }

    void setTemplateIcon(std::span<const unsigned char> image) override {
        // The span only borrows the caller's bytes, and the task reads them after this call has
        // returned.
        std::vector<unsigned char> bytes(image.begin(), image.end());
        onMainLoop([this, bytes = std::move(bytes)] {
            // The indicator takes icons by name from a folder; a private one in the runtime
            // directory holds ours.
            const auto dir = std::filesystem::path(g_get_user_runtime_dir()) / "vetra.hub";
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            ::chmod(dir.c_str(), 0700);
            // The file's stem must match the icon name given below. On failure the indicator keeps
            // the icon it had.
            if (!writeTemplatePng(bytes, dir / "vetrahub.png")) {
                logger::error().print("status-bar icon could not be written to ", dir.string());
                return;
            }
            app_indicator_set_icon_theme_path(indicator_, dir.c_str());
            app_indicator_set_icon_full(indicator_, "vetrahub", "Vetra Hub");
        });
    }

    void setTooltip(const std::string& text) override {
        // An indicator has no tooltip; its title is what hosts show in its place.
        onMainLoop([this, text] { app_indicator_set_title(indicator_, text.c_str()); });
    }

    MenuItem& addMenuItem(const std::string& title, const std::string& tooltip) override {
        MenuItem* item = nullptr;
        {
            std::lock_guard lock(mutex_);
            // The deque holds pointers, so an item's address stays the same as more are added; the
            // returned reference, the signal handler and queued clicks all depend on that.
            item = items_.emplace_back(std::make_unique<MenuItem>(clicks_, title, tooltip)).get();
        }
        onMainLoop([this, item] {
            GtkWidget* widget = gtk_menu_item_new_with_label(item->title().c_str());
            gtk_widget_set_tooltip_text(widget, item->tooltip().c_str());
            g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                                 static_cast<MenuItem*>(data)->click();
                             }),
                             item);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
            // GTK creates menu entries hidden.
            gtk_widget_show(widget);
        });
        return *item;
    }

    void addSeparator() override {
        onMainLoop([this] {
            GtkWidget* separator = gtk_separator_menu_item_new();
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_), separator);
            gtk_widget_show(separator);
        });
    }

    ClickQueue& clicks() override { return clicks_; }

    void quit() override {
        // The exchange lets one caller through even when several threads quit at once.
        if (quitRequested_.exchange(true)) {
            return;
        }
        // Queued behind earlier calls, so a tooltip set just before quit() is still applied.
        onMainLoop([] { gtk_main_quit(); });
    }

  private:
    // Declared before items_, whose entries refer to it, so it is destroyed after them.
    ClickQueue clicks_;
    AppIndicator* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
    // Guards items_ alone; the widgets need no lock because one thread handles them.
    std::mutex mutex_;
    std::deque<std::unique_ptr<MenuItem>> items_;
    std::atomic<bool> quitRequested_{false};
    struct SignalWatch {
        int signal;
        IndicatorTray* tray = nullptr;
    };
    SignalWatch watches_[2] = {{SIGINT}, {SIGTERM}};
    // Stays 0 unless a signal ends the loop, which is how onExit tells quit() apart.
    int stopSignal_ = 0;
};

}  // namespace

std::unique_ptr<Tray> makeDesktopTray(asio::any_io_executor executor) {
    // Reports a missing display by returning false, where gtk_init would end the process.
    if (!gtk_init_check(nullptr, nullptr)) {
        return nullptr;
    }
    return std::make_unique<IndicatorTray>(std::move(executor));
}

}  // namespace tray
