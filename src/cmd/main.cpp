#include <cstdlib>
#include <string>
#include <vector>

#include "cmd/command_line.h"
#include "cmd/controller_wiring.h"
#include "cmd/inspect_command.h"
#include "cmd/recovery.h"
#include "cmd/scan_command.h"
#include "cmd/shell.h"
#include "cmd/web_wiring.h"
#include "database/connector.h"
#include "logger/logger.h"
#include "logger/stdout.h"
#include "platform/data_dir.h"
#include "platform/paths.h"
#include "scanner/descriptor_limit.h"

int main(int argc, char** argv) {
    cmd::guarded([&] {
        const std::vector<std::string> args(argv + 1, argv + argc);
        // The operator commands run on their own, without the agent's store, log or menu.
        const auto environment = [](const char* name) { return std::getenv(name); };
        if (!args.empty() && args[0] == "scan") {
            std::exit(cmd::runScanCommand({args.begin() + 1, args.end()}, environment));
        }
        if (!args.empty() && args[0] == "inspect") {
            std::exit(cmd::runInspectCommand({args.begin() + 1, args.end()}, environment));
        }
        const auto line =
            cmd::parseCommandLine(args, [](const char* name) { return std::getenv(name); });
        if (!line) {
            std::fprintf(stderr, "%s\n\n%s", line.error().message.c_str(), cmd::usage().c_str());
            std::exit(2);
        }
        if (line->help) {
            logger::writeStdout(cmd::usage());
            std::exit(0);
        }
        if (line->version) {
            logger::Println(cmd::Version);
            std::exit(0);
        }
        const auto logFiles = platform::rotatedLogFiles(line->settings);
        if (!logFiles) {
            std::fprintf(stderr, "%s\n\n%s", logFiles.error().message.c_str(),
                         cmd::usage().c_str());
            std::exit(2);
        }
        const auto supportDir = platform::applicationSupportDir(line->settings.dataDir);
        // Before the log opens: a second agent must not write into the first one's log.
        const auto claim = platform::claimDataDirectory(supportDir);
        if (!claim) {
            std::fprintf(stderr, "vetrahub: %s\n", claim.error().message.c_str());
            std::exit(2);
        }
        if (!claim->warning().empty()) {
            std::fprintf(stderr, "vetrahub: warning: %s\n", claim->warning().c_str());
        }
        logger::InitLogger(logger::Level::Debug, cmd::Version, supportDir,
                           {.maxBackups = *logFiles});
        if (!claim->warning().empty()) {
            logger::warning().print(claim->warning());
        }
        // As many descriptors as the hard limit allows: three per managed device stay open.
        const auto descriptors = scanner::raiseDescriptorLimit();
        logger::info().print("open-file limit ", std::to_string(descriptors), ": room for about ",
                             std::to_string(scanner::devicesHeldBy(descriptors)),
                             " managed devices");
        // A store the agent cannot trust stops it here, with status 2: restarting would not mend
        // it, and running on it could lose miners.
        auto store = database::OpenAgentStore(supportDir, "./devices.db");
        if (!store) {
            std::fprintf(stderr, "vetrahub: %s\n", store.error().message.c_str());
            cmd::exitProcess(2);
        }
        cmd::WebWiring web(logger::logFilePath(supportDir), line->settings);
        cmd::CycleSeams seams;
        web.plugInto(seams);
        cmd::ControllerWiring controllers(line->settings);
        controllers.plugInto(seams);
        cmd::Shell shell({.supportDir = supportDir,
                          .headless = line->headless,
                          .settings = line->settings,
                          .eventLoops = line->eventLoops},
                         seams);
        shell.setStore(std::move(*store));
        web.attach(shell, controllers);
        controllers.attach(shell);
        shell.run();
    });
    return 1;
}
