// The managed devices as their last collections left them, for the local service's live state
// and metrics.

#include "controller/device_controller.h"

namespace controller {

std::vector<device::DeviceLive> DeviceController::liveStates() const {
    std::vector<std::shared_ptr<DeviceContext>> contexts;
    {
        std::lock_guard lock(state_);
        contexts.reserve(devices_.size());
        for (const auto& [mac, context] : devices_) {
            contexts.push_back(context);
        }
    }
    std::vector<device::DeviceLive> views;
    views.reserve(contexts.size());
    for (const auto& context : contexts) {
        const auto run = context->run();
        auto info = context->info();
        auto& view = views.emplace_back(context->liveView());
        view.id = info.ID;
        view.ip = std::move(info.IP);
        view.mac = std::move(info.MacAddress);
        view.model = std::move(info.Model);
        view.correctPassword = info.CorrectPassword;
        view.running = run.device != nullptr && !run.stop->cancelled();
        view.cloudLinked = context->publishTarget().client != nullptr;
    }
    return views;
}

device::LiveReport DeviceController::liveReport() const {
    return {
        .devices = liveStates(),
        .period = std::chrono::duration_cast<std::chrono::milliseconds>(settings_.WsWriteTimeout),
        .publications = publications_.load(),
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
