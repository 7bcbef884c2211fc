#include "device/cgminer/write_support.h"

#include "logger/stdout.h"

namespace cgminer {

void traceLine(std::string_view text) {
    logger::Println(text);
}

void traceAnswer(std::string_view label, const common::Result<std::string>& answer) {
    // The failed request's body is empty: "<label>  <error>", as the blank-joined line has it.
    if (label.empty()) {
        answer ? logger::Println(*answer) : logger::Println("", answer.error());
    } else if (answer) {
        logger::Println(label, *answer);
    } else {
        logger::Println(label, "", answer.error());
    }
}

Json rawBody(std::string text) {
    return Json{{"text", std::move(text)}};
}

std::string compactJson(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string jsonString(std::string_view text) {
    return compactJson(Json(std::string(text)));
}

common::Result<std::string> requiredText(const Json& object, std::string_view key,
                                         std::string_view operation, std::string_view path) {
    if (object.is_object()) {
        const auto found = object.find(key);
        if (found != object.end() && found->is_string()) {
            return found->get<std::string>();
        }
    }
    return common::fail(std::string(operation) + " error: " + std::string(path) +
                        " not found or not a string");
}

common::Result<std::array<PoolSetting, kPoolCount>> firstThreePools(const Json& config,
                                                                    std::string_view operation) {
    const auto pools = config.is_object() ? config.find("pools") : config.end();
    if (!config.is_object() || pools == config.end() || !pools->is_array() ||
        pools->size() < kPoolCount) {
        return common::fail(std::string(operation) + " error: pools must be a list of at least " +
                            std::to_string(kPoolCount) + " pools");
    }
    std::array<PoolSetting, kPoolCount> settings;
    for (std::size_t i = 0; i < kPoolCount; ++i) {
        const Json& pool = (*pools)[i];
        const std::string name = "pools[" + std::to_string(i) + "]";
        if (!pool.is_object()) {
            return common::fail(std::string(operation) + " error: " + name + " is not an object");
        }
        auto url = requiredText(pool, "url", operation, name + ".url");
        auto user = requiredText(pool, "user", operation, name + ".user");
        auto pass = requiredText(pool, "pass", operation, name + ".pass");
        for (const auto* member : {&url, &user, &pass}) {
            if (!*member) {
                return std::unexpected(member->error());
            }
        }
        settings[i] = {*url, *user, *pass};
    }
    return settings;
}

}  // namespace cgminer
