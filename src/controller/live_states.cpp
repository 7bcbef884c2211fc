// The managed devices as their last collections left them, for the local service's live state
// and metrics.

#include "controller/device_controller.h"

namespace controller {

std::vector<DeviceLiveView> DeviceController::liveStates() const {
    std::vector<std::shared_ptr<DeviceContext>> contexts;
    {
        std::lock_guard lock(state_);
        contexts.reserve(devices_.size());
        for (const auto& [mac, context] : devices_) {
            contexts.push_back(context);
        }
    }
    std::vector<DeviceLiveView> views;
    views.reserve(contexts.size());
    for (const auto& context : contexts) {
        const auto run = context->run();
        views.push_back({.info = context->info(),
                         .running = run.device != nullptr && !run.stop->cancelled(),
                         .cloudLinked = context->publishTarget().client != nullptr,
                         .live = context->liveView()});
    }
    return views;
}

ControllerCounters DeviceController::counters() const {
    return {.publications = publications_.load(),
            .missedPeriods = missedPeriods_.load(),
            .collectionErrors = collectionErrors_.load()};
}

void DeviceController::recordCollection(DeviceContext& context, device::LiveSnapshot live) {
    if (live && !live->answered) {
        ++collectionErrors_;
    }
    context.setLive(std::move(live));
}

}  // namespace controller
