#include "controller/live_records.h"

namespace controller {

void LiveRecord::enter(device::Condition condition, std::chrono::system_clock::time_point at) {
    if (view_.condition != condition) {
        view_.condition = condition;
        view_.conditionSince = at;
    }
}

void LiveRecord::record(device::LiveSnapshot live) {
    if (!live) {
        return;
    }
    std::lock_guard lock(mu_);
    if (live->answered) {
        view_.lastAnswered = live->collectedAt;
    } else {
        ++view_.unanswered;
    }
    enter(device::conditionOf(*live), live->collectedAt);
    view_.last = std::move(live);
}

void LiveRecord::recordUnreachable(std::chrono::system_clock::time_point at) {
    std::lock_guard lock(mu_);
    enter(device::Condition::Unanswered, at);
}

void LiveRecord::recordCredentialsChange(std::chrono::system_clock::time_point at) {
    std::lock_guard lock(mu_);
    view_.credentialsSince = at;
}

device::DeviceLive LiveRecord::view() const {
    std::lock_guard lock(mu_);
    return view_;
}

std::shared_ptr<LiveRecord> LiveRecords::of(std::int64_t id) {
    std::lock_guard lock(mu_);
    auto& record = records_[id];
    if (!record) {
        record = std::make_shared<LiveRecord>();
    }
    return record;
}

void LiveRecords::forget(std::int64_t id) {
    std::lock_guard lock(mu_);
    records_.erase(id);
}

}  // namespace controller
