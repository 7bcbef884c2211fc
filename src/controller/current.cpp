#include "controller/current.h"

#include <atomic>

namespace controller {
namespace {

std::atomic<std::shared_ptr<DeviceController>> ControllerObj;

}  // namespace

std::shared_ptr<DeviceController> currentController() {
    return ControllerObj.load();
}

void setCurrentController(std::shared_ptr<DeviceController> controller) {
    ControllerObj.store(std::move(controller));
}

}  // namespace controller
