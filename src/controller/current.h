#pragma once

// `ControllerObj`: the device controller of the current run cycle. The shell replaces it at the
// start of every cycle; the local web service asks it to add, remove and restart devices.

#include <memory>

namespace controller {

class DeviceController;

// Null before the first cycle. Thread-safe.
std::shared_ptr<DeviceController> currentController();
void setCurrentController(std::shared_ptr<DeviceController> controller);

}  // namespace controller
