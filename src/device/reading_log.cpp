#include "device/reading_log.h"

#include "logger/logger.h"

namespace device {

void ReadingLog::failed(std::string_view what, std::int64_t id, const common::Error& error,
                        std::source_location where) {
    std::unique_lock lock(mu_);
    auto found = failing_.find(what);
    if (found != failing_.end() && found->second.text == error.message) {
        ++found->second.failures;
        return;
    }
    std::int64_t repeats = 0;
    if (found != failing_.end()) {
        repeats = found->second.failures - 1;
        found->second = {error.message, 1};
    } else {
        failing_.emplace(std::string(what), Failing{error.message, 1});
    }
    lock.unlock();
    if (repeats > 0) {
        logger::info(where).format("%s %d: the failure above repeated %d more times", what, id,
                                   repeats);
    }
    logger::info(where).line(what, id, error);
}

void ReadingLog::succeeded(std::string_view what, std::int64_t id, std::source_location where) {
    std::unique_lock lock(mu_);
    const auto found = failing_.find(what);
    if (found == failing_.end()) {
        return;
    }
    const auto failures = found->second.failures;
    failing_.erase(found);
    lock.unlock();
    logger::info(where).format("%s %d: recovered after %d failed collections", what, id, failures);
}

std::int64_t ReadingLog::repeating(std::string_view what) const {
    std::lock_guard lock(mu_);
    const auto found = failing_.find(what);
    return found == failing_.end() ? 0 : found->second.failures - 1;
}

}  // namespace device
