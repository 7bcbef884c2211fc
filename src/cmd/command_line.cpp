#include "cmd/command_line.h"

#include <charconv>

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

namespace {

constexpr std::size_t kMostEventLoops = 256;

common::Result<std::size_t> eventLoopCount(const std::string& text) {
    if (text.empty()) {
        return 0;
    }
    std::size_t count = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (ec != std::errc{} || end != text.data() + text.size() || count == 0 ||
        count > kMostEventLoops) {
        return common::fail("--event-loops needs a whole number from 1 to " +
                            std::to_string(kMostEventLoops) + ", not \"" + text + "\"");
    }
    return count;
}

}  // namespace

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
    auto loops = eventLoopCount(line.settings.eventLoops);
    if (!loops) {
        return std::unexpected(loops.error());
    }
    line.eventLoops = *loops;
    return line;
}

std::string usage() {
    const auto built = platform::compiledSettings();
    std::string text =
        "Usage: vetrahub [options]                  run the agent\n"
        "       vetrahub scan TARGET... [options]   find the miners at addresses, ranges\n"
        "                                           (first-last) or blocks (a.b.c.d/n);\n"
        "                                           --probe-deadline S bounds each address\n"
        "                                           (default 20 seconds)\n"
        "       vetrahub inspect ADDRESS [--user U] [--password P] [--pretty] [options]\n"
        "                                           print what the agent would report for\n"
        "                                           one miner; the password may come from\n"
        "                                           VETRA_MINER_PASSWORD, and --password -\n"
        "                                           or --probe-password - read it from\n"
        "                                           standard input (a command line is\n"
        "                                           visible to every user of the computer)\n"
        "\n"
        "Options:\n"
        "  --version\n"
        "        print the version and exit\n"
        "  --help, -h\n"
        "        print this help and exit\n"
        "  --headless\n"
        "        run without a status-bar menu and log the console's address instead of\n"
        "        opening it (the default when neither DISPLAY nor WAYLAND_DISPLAY is set)\n"
        "  --data-dir DIR\n"
        "        directory of the database and the log (VETRA_HUB_HOME; default\n"
        "        $XDG_DATA_HOME/vetra.hub, else $HOME/.local/share/vetra.hub). One agent at a\n"
        "        time runs on a directory.\n";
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
    text +=
        "\n"
        "An option wins over its environment variable, which wins over the built-in value.\n"
        "\n"
        "Other environment variables:\n"
        "  DISPLAY, WAYLAND_DISPLAY   the desktop the status-bar menu and the browser use\n"
        "  XDG_DATA_HOME, HOME        where the default data directory lies\n"
        "  VETRA_TEST_TIME_SCALE      tests only: a factor (e.g. 0.01) for the fixed waits of\n"
        "                             the device routines\n"
        "  VETRA_TEST_ARP_TABLE       tests only: a file read in place of the ARP table\n"
        "  VETRA_TEST_HISTORY_STEP_MS tests only: the history's step in place of a minute\n"
        "\n"
        "Exit status: 0 after SIGINT or SIGTERM, 1 after \"Quit\" or a fatal error, 2 for a bad\n"
        "command line, a data directory that cannot be used (not creatable, not writable,\n"
        "or in use by another agent) or a store that fails its checks at start (damaged,\n"
        "written by a newer agent, or with a migration that did not finish).\n";
    return text;
}

}  // namespace cmd
