#include "device/cgminer/reading_warnings.h"

#include "logger/logger.h"

namespace cgminer {

void logWarnings(const common::Warnings& warnings, std::source_location where) {
    using Level = common::Warning::Level;
    for (const auto& warning : warnings) {
        switch (warning.level) {
            case Level::trace:
                logger::trace(where).print(warning.message);
                break;
            case Level::debug:
                logger::debug(where).print(warning.message);
                break;
            case Level::warning:
                logger::warning(where).print(warning.message);
                break;
            case Level::error:
                logger::error(where).print(warning.message);
                break;
        }
    }
}

}  // namespace cgminer
