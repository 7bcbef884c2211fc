#include "platform/build_settings.h"

#include <charconv>

#include "platform/build_config.h"

namespace platform {

const std::vector<SettingOption>& settingOptions() {
    static const std::vector<SettingOption> options = {
        {"--cloud-url", "VETRA_CLOUD_URL", "cloud REST base URL", &BuildSettings::cloudUrl},
        {"--realtime-url", "VETRA_REALTIME_URL", "cloud real-time (WebSocket) URL",
         &BuildSettings::realtimeUrl},
        {"--panel-url", "VETRA_PANEL_URL", "cloud web-panel URL shown by the console",
         &BuildSettings::panelUrl},
        {"--probe-password", "VETRA_PROBE_PASSWORD",
         "password tried on a miner whose password is not known", &BuildSettings::probePassword},
        {"--ca-file", "VETRA_CA_FILE", "extra CA certificate (PEM) trusted for the cloud",
         &BuildSettings::caFile},
        {"--realtime-protocol", "VETRA_REALTIME_PROTOCOL",
         "real-time protocol: auto (default: v2 first, then v1, learnt once), v2 or v1",
         &BuildSettings::realtimeProtocol},
        {"--cloud-timeout", "VETRA_CLOUD_TIMEOUT",
         "time limit of one cloud REST request in seconds (default 60)",
         &BuildSettings::cloudTimeout},
        {"--event-loops", "VETRA_EVENT_LOOPS",
         "event loops (threads) the devices are shared out over (default: one per CPU the agent "
         "may run on)",
         &BuildSettings::eventLoops},
        {"--log-files", "VETRA_LOG_FILES",
         "rotated log files kept beside the current one, 1 to 1000 (default 3)",
         &BuildSettings::logFiles},
    };
    return options;
}

common::Result<int> rotatedLogFiles(const BuildSettings& settings) {
    if (settings.logFiles.empty()) {
        return 3;
    }
    int count = 0;
    const auto* end = settings.logFiles.data() + settings.logFiles.size();
    const auto [stop, ec] = std::from_chars(settings.logFiles.data(), end, count);
    if (ec != std::errc{} || stop != end || count < 1 || count > 1000) {
        return common::fail(
            "the number of rotated log files must be a whole number from 1 to "
            "1000: " +
            settings.logFiles);
    }
    return count;
}

BuildSettings compiledSettings() {
    return BuildSettings{.cloudUrl = build::kCloudUrl,
                         .realtimeUrl = build::kRealtimeUrl,
                         .panelUrl = build::kPanelUrl,
                         .probePassword = build::kProbePassword};
}

void applyEnvironment(BuildSettings& settings,
                      const std::function<const char*(const char*)>& getenv) {
    for (const auto& option : settingOptions()) {
        if (const char* value = getenv(option.environment.c_str()); value != nullptr && *value) {
            settings.*option.field = value;
        }
    }
    if (const char* home = getenv("VETRA_HUB_HOME"); home != nullptr && *home) {
        settings.dataDir = home;
    }
}

std::expected<int, std::string> applyOption(BuildSettings& settings,
                                            const std::vector<std::string>& args, std::size_t at) {
    const std::string& arg = args[at];
    auto apply = [&](const std::string& name, auto&& assign) -> std::expected<int, std::string> {
        if (arg == name) {
            if (at + 1 >= args.size()) {
                return std::unexpected(name + " needs a value");
            }
            assign(args[at + 1]);
            return 2;
        }
        if (arg.starts_with(name + "=")) {
            assign(arg.substr(name.size() + 1));
            return 1;
        }
        return 0;
    };
    for (const auto& option : settingOptions()) {
        auto used = apply(option.option, [&](const std::string& v) { settings.*option.field = v; });
        if (!used || *used > 0) {
            return used;
        }
    }
    return apply("--data-dir", [&](const std::string& v) { settings.dataDir = v; });
}

common::Status takeSettingOption(BuildSettings& settings, const std::vector<std::string>& args,
                                 std::size_t& at) {
    const auto used = applyOption(settings, args, at);
    if (!used) {
        return common::fail(used.error());
    }
    if (*used == 0) {
        return common::fail("unknown option: " + args[at]);
    }
    at += static_cast<std::size_t>(*used);
    return common::ok();
}

}  // namespace platform
