#include "device/miner_config.h"

#include "common/text.h"

namespace device {

bool isListedPool(const interfaces::Pool& pool) {
    if (common::asciiLower(pool.URL) == "devfee") {
        return false;
    }
    return !(pool.URL.empty() && pool.User.empty());
}

nlohmann::json buildMinerConfig(const std::vector<interfaces::Pool>& pools) {
    nlohmann::json listed = nullptr;
    for (const auto& pool : pools) {
        if (isListedPool(pool)) {
            nlohmann::json entry = {
                {"pass", kPoolPasswordPlaceholder}, {"url", pool.URL}, {"user", pool.User}};
            listed.push_back(std::move(entry));
        }
    }
    return {{"string", "string"}, {"pools", std::move(listed)}};
}

std::string logTail(std::string text, std::size_t limit) {
    if (text.size() > limit) {
        text.erase(0, text.size() - limit);
    }
    return text;
}

}  // namespace device
