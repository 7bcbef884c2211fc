// Stock Antminer pool configuration: three pools as JSON (generic set) or as nine lines
// (older models).

#include "device/cgminer/stock/stock.h"
#include "device/cgminer/write_support.h"

namespace cgminer {
namespace {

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
