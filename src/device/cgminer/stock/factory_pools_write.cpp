// Stock Antminer pool configuration: three pools as JSON (generic set) or as nine lines
// (older models).

#include <array>

#include "device/cgminer/stock/factory.h"
#include "device/cgminer/stock/factory_write_support.h"

namespace cgminer {
namespace {

constexpr std::size_t kPoolCount = 3;

struct PoolSetting {
    std::string url;
    std::string user;
    std::string pass;
};

// The first three pools of the command; anything missing fails before the miner is contacted.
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

interfaces::StatusTask postMinerConf(Cgminer& miner, std::string body) {
    auto raw = rawBody(std::move(body));
    auto answer = co_await miner.sendFactoryWriteCommand("/cgi-bin/set_miner_conf.cgi", "POST",
                                                         std::move(raw));
    traceAnswer("factoryChangeMinerConfig", answer);
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    co_return common::ok();
}

}  // namespace

interfaces::StatusTask factoryChangeMinerConfig(Cgminer& miner,
                                                interfaces::ControlRequest request) {
    auto pools = firstThreePools(request.Config, "factoryChangeMinerConfig");
    if (!pools) {
        co_return std::unexpected(pools.error());
    }
    Json list = Json::array();
    for (const auto& pool : *pools) {
        list.push_back({{"url", pool.url}, {"user", pool.user}, {"pass", pool.pass}});
    }
    const Json body{{"pools", std::move(list)}, {"version", "4"}};
    auto text = compactJson(body);
    auto status = co_await postMinerConf(miner, std::move(text));
    co_return status;
}

interfaces::StatusTask factoryChangeMinerConfigS9(Cgminer& miner,
                                                  interfaces::ControlRequest request) {
    auto pools = firstThreePools(request.Config, "factoryChangeMinerConfigS9");
    if (!pools) {
        co_return std::unexpected(pools.error());
    }
    static constexpr std::string_view kScheme = "stratum+tcp://";
    // Nine lines, URL, user and password of each pool, without a line feed at the end.
    std::string body;
    for (auto& pool : *pools) {
        if (const auto at = pool.url.find(kScheme); at != std::string::npos) {
            pool.url.erase(at, kScheme.size());
        }
        body +=
            (&pool == &pools->front() ? "" : "\n") + pool.url + "\n" + pool.user + "\n" + pool.pass;
    }
    auto status = co_await postMinerConf(miner, std::move(body));
    co_return status;
}

}  // namespace cgminer
