#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace platform {

// The settings of the build, after the run-time overrides: an option wins over the environment,
// the environment over the value compiled in.
struct BuildSettings {
    std::string cloudUrl;           // VETRA_CLOUD_URL / --cloud-url
    std::string realtimeUrl;        // VETRA_REALTIME_URL / --realtime-url
    std::string panelUrl;           // VETRA_PANEL_URL / --panel-url
    std::string probePassword;      // VETRA_PROBE_PASSWORD / --probe-password
    std::filesystem::path dataDir;  // VETRA_HUB_HOME / --data-dir; empty: the platform's default
    std::string caFile;             // VETRA_CA_FILE / --ca-file: an extra CA for TLS peers
    std::string realtimeProtocol = "auto";  // VETRA_REALTIME_PROTOCOL / --realtime-protocol
    std::string cloudTimeout;  // VETRA_CLOUD_TIMEOUT / --cloud-timeout: seconds; empty: 60
    std::string eventLoops;    // VETRA_EVENT_LOOPS / --event-loops: a count; empty: one per CPU
    std::string logFiles;      // VETRA_LOG_FILES / --log-files: rotated log files; empty: 3
};

// The rotated log files to keep (`logFiles`, default 3), or why the text is no such number.
common::Result<int> rotatedLogFiles(const BuildSettings& settings);

// Name, environment variable and field of every overridable setting, in help order.
struct SettingOption {
    std::string option;       // "--cloud-url"
    std::string environment;  // "VETRA_CLOUD_URL"
    std::string help;
    std::string BuildSettings::*field = nullptr;
};
const std::vector<SettingOption>& settingOptions();

// The compiled-in values.
BuildSettings compiledSettings();

// Applies the environment (through `getenv`, so tests can pass their own) to `settings`.
void applyEnvironment(BuildSettings& settings,
                      const std::function<const char*(const char*)>& getenv);

// Applies one "--name value" or "--name=value" option if it names a setting. Returns the number
// of arguments consumed (0: not a setting option), or an error text for a missing value.
std::expected<int, std::string> applyOption(BuildSettings& settings,
                                            const std::vector<std::string>& args, std::size_t at);

// applyOption for an argument that can be nothing else: moves `at` past the option. Fails with
// applyOption's error, or "unknown option: <argument>" when it names no setting.
common::Status takeSettingOption(BuildSettings& settings, const std::vector<std::string>& args,
                                 std::size_t& at);

}  // namespace platform
