#include "transport/cloud_link.h"

namespace transport {

void CloudLink::reached(Clock::time_point at) {
    std::lock_guard lock(mu_);
    if (view_.up != true) {
        view_.up = true;
        view_.since = at;
    }
    view_.lastError.reset();
    view_.lastOutcome = at;
}

void CloudLink::unreachable(std::string why, Clock::time_point at) {
    std::lock_guard lock(mu_);
    if (view_.up != false) {
        view_.up = false;
        view_.since = at;
    }
    view_.lastError = std::move(why);
    view_.lastOutcome = at;
}

CloudLink::View CloudLink::view() const {
    std::lock_guard lock(mu_);
    return view_;
}

CloudLink& cloudLink() {
    static CloudLink link;
    return link;
}

}  // namespace transport
