// A stand-in for the desktop's status bar, loaded as the real one is: it records the calls the
// program makes and lets the test choose an entry as a person would. Built a second time without
// its entry point (VETRA_TEST_WITHOUT_ENTRY) for a module the program must turn away.

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ui/tray/status_bar.h"

namespace {

struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
    std::vector<std::pair<std::string, std::function<void()>>> entries;
    bool quit = false;
    tray::StatusBarHost host;

    void record(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
};

Recorder& recorder() {
    static Recorder instance;
    return instance;
}

class RecordingStatusBar final : public tray::StatusBar {
  public:
    void run(std::function<void()> onReady, std::function<void(int signal)> onExit) override {
        auto& r = recorder();
        r.record("run");
        onReady();
        {
            std::unique_lock lock(r.mutex);
            r.changed.wait(lock, [&] { return r.quit; });
        }
        onExit(0);
    }
    void setTemplateIcon(std::vector<unsigned char> image) override {
        recorder().record("icon " + std::to_string(image.size()) + " bytes");
    }
    void setTitle(std::string text) override { recorder().record("title " + text); }
    void addEntry(std::string title, std::string tooltip,
                  std::function<void()> onActivate) override {
        auto& r = recorder();
        r.record("entry " + title + " (" + tooltip + ")");
        std::lock_guard lock(r.mutex);
        r.entries.emplace_back(std::move(title), std::move(onActivate));
    }
    void addSeparator() override { recorder().record("separator"); }
    void quit() override {
        auto& r = recorder();
        r.record("quit");
        std::lock_guard lock(r.mutex);
        r.quit = true;
        r.changed.notify_all();
    }
};

}  // namespace

#ifndef VETRA_TEST_WITHOUT_ENTRY
extern "C" tray::StatusBar* vetra_open_status_bar_v1(const tray::StatusBarHost& host) {
    recorder().host = host;
    return new RecordingStatusBar();
}
#endif

// The test's side.

extern "C" std::vector<std::string> vetra_test_calls() {
    std::lock_guard lock(recorder().mutex);
    return recorder().calls;
}

// Activates the entry titled `title` as the toolkit would on a person's click.
extern "C" void vetra_test_choose(const char* title) {
    std::function<void()> action;
    {
        std::lock_guard lock(recorder().mutex);
        for (const auto& [entry, onActivate] : recorder().entries) {
            if (entry == title) {
                action = onActivate;
            }
        }
    }
    if (action) {
        action();
    }
}

extern "C" void vetra_test_log_error(const char* message) {
    recorder().host.logError(message);
}
