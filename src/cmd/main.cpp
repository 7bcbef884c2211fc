#include <iostream>
#include <string>
#include <vector>

#include "logger/logger.h"
#include "platform/build_config.h"
#include "platform/build_settings.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto settings = platform::compiledSettings();
    platform::applyEnvironment(settings, [](const char* name) { return std::getenv(name); });
    for (std::size_t i = 0; i < args.size();) {
        if (args[i] == "--version") {
            std::cout << platform::build::kVersion << "\n";
            return 0;
        }
        auto used = platform::applyOption(settings, args, i);
        if (!used) {
            std::cerr << used.error() << "\n";
            return 2;
        }
        i += *used > 0 ? static_cast<std::size_t>(*used) : 1;
    }
    const auto dir = platform::applicationSupportDir(settings.dataDir);
    logger::InitLogger(logger::Level::Debug, platform::build::kVersion, dir);
    std::cout << platform::build::kVersion << "\n";
    logger::info().print("Vetra.Hub starting");
    return 0;
}
