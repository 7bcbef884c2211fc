#pragma once

// The way out of a counted routine: "<name> defer" at info level, then done in the run's wait
// group. Runs on every way out, also when the routine's frame is destroyed unfinished.

#include <memory>
#include <source_location>
#include <string>

#include "controller/wait_group.h"
#include "logger/logger.h"

namespace controller {

class RoutineGuard {
  public:
    RoutineGuard(std::string name, std::shared_ptr<WaitGroup> routines,
                 std::source_location where = std::source_location::current())
        : name_(std::move(name)), routines_(std::move(routines)), where_(where) {}
    RoutineGuard(const RoutineGuard&) = delete;
    RoutineGuard& operator=(const RoutineGuard&) = delete;
    ~RoutineGuard() {
        logger::Site(logger::Level::Info, where_).print(name_, " defer");
        routines_->done();
    }

  private:
    std::string name_;
    std::shared_ptr<WaitGroup> routines_;
    std::source_location where_;
};

}  // namespace controller
