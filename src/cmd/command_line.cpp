#include "cmd/command_line.h"

#include "common/go_format.h"
#include "platform/build_config.h"

namespace cmd {

bool hasDisplay(const Getenv& getenv) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        if (const char* value = getenv(name); value != nullptr && *value) {
            return true;
        }
    }
    return false;
}

common::Result<CommandLine> parseCommandLine(const std::vector<std::string>& args,
                                             const Getenv& getenv) {
    CommandLine line;
    line.settings = platform::compiledSettings();
    platform::applyEnvironment(line.settings, getenv);
    line.headless = !hasDisplay(getenv);
    for (std::size_t i = 0; i < args.size();) {
        const auto& arg = args[i];
        if (arg == "--version") {
            line.version = true;
        } else if (arg == "--help" || arg == "-h") {
            line.help = true;
        } else if (arg == "--headless") {
            line.headless = true;
        } else {
            if (auto taken = platform::takeSettingOption(line.settings, args, i); !taken) {
                return std::unexpected(taken.error());
            }
            continue;
        }
        ++i;
    }
    return line;
}

std::string usage() {
    const auto built = platform::compiledSettings();
    std::string text =
        "Usage: vetrahub [options]\n"
        "\n"
        "  --version\n"
        "        print the version and exit\n"
        "  --help\n"
        "        print this help and exit\n"
        "  --headless\n"
        "        run without a status-bar menu (the default when neither DISPLAY nor\n"
        "        WAYLAND_DISPLAY is set)\n"
        "  --data-dir DIR\n"
        "        directory of the database and the log (VETRA_HUB_HOME)\n";
    for (const auto& option : platform::settingOptions()) {
        const auto& value = built.*option.field;
        text += common::Sprintf("  %s VALUE\n        %s (%s", option.option, option.help,
                                option.environment);
        // The probe password stays out of the help, although it is only a default.
        if (!value.empty() && option.field != &platform::BuildSettings::probePassword) {
            text += "; built in: " + value;
        }
        text += ")\n";
    }
    text += "\nAn option wins over its environment variable, which wins over the built-in value.\n";
    return text;
}

}  // namespace cmd
