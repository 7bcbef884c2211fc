// The Linux status-bar menu: an AppIndicator (StatusNotifierItem) driven by GTK's main loop,
// built as the loadable module of status_bar.h. GTK is single-threaded: calls from other threads
// are queued onto the main loop with g_idle_add, which keeps their order.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <memory>

#include "ui/tray/status_bar.h"

namespace tray {
namespace {

// Runs `work` on GTK's main loop.
template <class Work>
void onMainLoop(Work work) {
    auto* task = new Work(std::move(work));
    g_idle_add(
        [](gpointer data) -> gboolean {
            std::unique_ptr<Work> owned(static_cast<Work*>(data));
            (*owned)();
            return G_SOURCE_REMOVE;
        },
        task);
}

// Decodes the image (ICO or PNG) and keeps only its alpha, drawn in the panel's light colour.
bool writeTemplatePng(const std::vector<unsigned char>& image, const std::filesystem::path& file) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const bool loaded = gdk_pixbuf_loader_write(loader, image.data(), image.size(), nullptr) &&
                        gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* decoded = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    bool saved = false;
    if (decoded != nullptr) {
        GdkPixbuf* pixbuf = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
        const int width = gdk_pixbuf_get_width(pixbuf);
        const int height = gdk_pixbuf_get_height(pixbuf);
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
    g_object_unref(loader);
    return saved;
}

class IndicatorStatusBar final : public StatusBar {
  public:
    explicit IndicatorStatusBar(StatusBarHost host) : host_(std::move(host)) {}

    void run(std::function<void()> onReady, std::function<void(int signal)> onExit) override {
        indicator_ =
            app_indicator_new("vetra-hub", "vetrahub", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        menu_ = gtk_menu_new();
        app_indicator_set_menu(indicator_, GTK_MENU(menu_));
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
        for (auto& watch : watches_) {
            watch.bar = this;
            g_unix_signal_add(
                watch.signal,
                [](gpointer data) -> gboolean {
                    const auto* watch = static_cast<SignalWatch*>(data);
                    watch->bar->stopSignal_ = watch->signal;
                    gtk_main_quit();
                    return G_SOURCE_REMOVE;
                },
                &watch);
        }
        onMainLoop([onReady] { onReady(); });
        gtk_main();
        quitRequested_ = true;
        onExit(stopSignal_);
    }

    void setTemplateIcon(std::vector<unsigned char> image) override {
        onMainLoop([this, image = std::move(image)] {
            // The indicator takes icons by name from a folder; a private one in the runtime
            // directory holds ours.
            const auto dir = std::filesystem::path(g_get_user_runtime_dir()) / "vetra.hub";
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            ::chmod(dir.c_str(), 0700);
            if (!writeTemplatePng(image, dir / "vetrahub.png")) {
                host_.logError("status-bar icon could not be written to " + dir.string());
                return;
            }
            app_indicator_set_icon_theme_path(indicator_, dir.c_str());
            app_indicator_set_icon_full(indicator_, "vetrahub", "Vetra Hub");
        });
    }

    void setTitle(std::string text) override {
        onMainLoop(
            [this, text = std::move(text)] { app_indicator_set_title(indicator_, text.c_str()); });
    }

    void addEntry(std::string title, std::string tooltip,
                  std::function<void()> onActivate) override {
        onMainLoop([this, title = std::move(title), tooltip = std::move(tooltip),
                    onActivate = std::move(onActivate)]() mutable {
            GtkWidget* widget = gtk_menu_item_new_with_label(title.c_str());
            gtk_widget_set_tooltip_text(widget, tooltip.c_str());
            // The entry's action lives as long as the widget.
            auto* action = new std::function<void()>(std::move(onActivate));
            g_signal_connect_data(
                widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                    (*static_cast<std::function<void()>*>(data))();
                }),
                action,
                [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
                GConnectFlags{});
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
            gtk_widget_show(widget);
        });
    }

    void addSeparator() override {
        onMainLoop([this] {
            GtkWidget* separator = gtk_separator_menu_item_new();
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_), separator);
            gtk_widget_show(separator);
        });
    }

    void quit() override {
        if (quitRequested_.exchange(true)) {
            return;
        }
        onMainLoop([] { gtk_main_quit(); });
    }

  private:
    StatusBarHost host_;
    AppIndicator* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
    std::atomic<bool> quitRequested_{false};
    struct SignalWatch {
        int signal;
        IndicatorStatusBar* bar = nullptr;
    };
    SignalWatch watches_[2] = {{SIGINT}, {SIGTERM}};
    int stopSignal_ = 0;
};

}  // namespace
}  // namespace tray

// The module's entry point (status_bar.h): C linkage so the program finds it by a plain name.
extern "C" __attribute__((visibility("default"))) tray::StatusBar* vetra_open_status_bar_v1(
    const tray::StatusBarHost& host) {
    if (!gtk_init_check(nullptr, nullptr)) {
        return nullptr;
    }
    return new tray::IndicatorStatusBar(host);
}
static_assert(std::is_same_v<decltype(&vetra_open_status_bar_v1), tray::OpenStatusBar>);
