// Stock Antminer pool configuration: three pools as JSON (generic set) or as nine lines
// (older models).

#include "device/cgminer/stock/stock.h"
#include "device/cgminer/write_support.h"

namespace cgminer {
namespace {

// The miner answers a configuration it does not take with {"stats": "error", "msg": ...}.
common::Status minerTookConf(const std::string& answer) {
    const auto parsed = Json::parse(answer, nullptr, false);
    if (!parsed.is_object()) {
        return common::ok();
    }
    const auto stats = parsed.find("stats");
    if (stats == parsed.end() || !stats->is_string() || *stats != "error") {
        return common::ok();
    }
    const auto msg = parsed.find("msg");
    return common::fail(
        "the miner did not take the configuration: " +
        (msg != parsed.end() && msg->is_string() ? msg->get<std::string>() : compactJson(parsed)));
}

interfaces::StatusTask postMinerConf(Cgminer& miner, std::string body) {
    auto raw = rawBody(std::move(body));
    auto answer = co_await miner.sendFactoryWriteCommand("/cgi-bin/set_miner_conf.cgi", "POST",
                                                         std::move(raw));
    traceAnswer("factoryChangeMinerConfig", answer);
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    co_return minerTookConf(*answer);
}

// The nine-line body separates its fields by line feeds: a field holding one (or a carriage
// return, or a NUL that ends the text early) would shift every pool after it.
std::optional<std::string> lineBreakingField(const std::array<PoolSetting, kPoolCount>& pools) {
    for (std::size_t i = 0; i < pools.size(); ++i) {
        for (const auto& [name, value] :
             {std::pair{"url", &pools[i].url}, std::pair{"user", &pools[i].user},
              std::pair{"pass", &pools[i].pass}}) {
            if (value->find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos) {
                return "pools[" + std::to_string(i) + "]." + name;
            }
        }
    }
    return std::nullopt;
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
    if (const auto field = lineBreakingField(*pools)) {
        co_return common::fail("factoryChangeMinerConfigS9 error: " + *field +
                               " holds a line feed, carriage return or NUL");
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
