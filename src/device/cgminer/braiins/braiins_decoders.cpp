#include "device/cgminer/braiins/braiins_decoders.h"

#include <cmath>

#include "device/cgminer/reply_values.h"

namespace cgminer::braiins {
namespace {

double graphqlNumberAt(const Json& data, std::initializer_list<std::string_view> path) {
    const Json* found = memberAt(data, path);
    return found != nullptr && found->is_number() ? found->get<double>() : 0;
}

const Json& graphqlListAt(const Json& data, std::initializer_list<std::string_view> path) {
    static const Json kEmpty = Json::array();
    const Json* found = memberAt(data, path);
    return found != nullptr && found->is_array() ? *found : kEmpty;
}

std::vector<std::string> graphqlTextsOf(const Json& list) {
    std::vector<std::string> texts;
    for (const auto& entry : list) {
        texts.push_back(entry.is_string() ? entry.get<std::string>() : std::string());
    }
    return texts;
}

std::string graphqlJoined(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        out += (i == 0 ? "" : std::string(separator)) + texts[i];
    }
    return out;
}

// The first element of list `key` when the list is there and not empty.
const Json* firstElementOf(const Json& reply, std::string_view key) {
    if (!reply.is_object()) {
        return nullptr;
    }
    const auto list = reply.find(key);
    if (list == reply.end() || !list->is_array() || list->empty()) {
        return nullptr;
    }
    return &list->front();
}

}  // namespace

std::string modelNameOf(const Json& data) {
    return textAt(data, {"bosminer", "info", "modelName"});
}

std::vector<interfaces::Chain> chainsOf(const Json& data) {
    const Json& solvers = graphqlListAt(data, {"bosminer", "info", "workSolver", "childSolvers"});
    const double consumption =
        graphqlNumberAt(data, {"bosminer", "info", "workSolver", "power", "approxConsumptionW"});
    std::vector<interfaces::Chain> chains;
    for (const auto& solver : solvers) {
        interfaces::Chain chain;
        chain.Index = truncateToInt16(static_cast<double>(chains.size()));
        chain.Rate = toFloat32(graphqlNumberAt(solver, {"realHashrate", "mhs5S"}) / 1000);
        chain.Voltage =
            toFloat32(std::round(graphqlNumberAt(solver, {"hwDetails", "voltageV"}) * 1000) / 10);
        chain.Freq = toFloat32(graphqlNumberAt(solver, {"hwDetails", "frequencyMhz"}));
        chain.Consumption = toFloat32(consumption / static_cast<double>(solvers.size()));
        chain.HWErrors = truncateToInt64(graphqlNumberAt(solver, {"hwErrorMhs15M"}));
        const Json& temperatures = graphqlListAt(solver, {"temperatures"});
        if (temperatures.size() > 0) {
            chain.TempBoard = truncateToInt16(graphqlNumberAt(temperatures[0], {"degreesC"}));
        }
        if (temperatures.size() > 1) {
            chain.TempChip = truncateToInt16(graphqlNumberAt(temperatures[1], {"degreesC"}));
        }
        chains.push_back(chain);
    }
    return chains;
}

interfaces::NetworkConfig networkOf(const Json& data, const std::string& host) {
    interfaces::NetworkConfig config;
    config.Hostname = textAt(data, {"bos", "hostname"});
    if (textAt(data, {"bos", "network", "__typename"}) == "Dhcp") {
        config.DHCP = true;
        config.Ipaddress = host;
        return config;
    }
    config.Ipaddress = textAt(data, {"bos", "network", "address"});
    config.Netmask = textAt(data, {"bos", "network", "netmask"});
    config.Gateway = textAt(data, {"bos", "network", "gateway"});
    config.DNSServers =
        graphqlJoined(graphqlTextsOf(graphqlListAt(data, {"bos", "network", "dnsServers"})), ",");
    return config;
}

std::string macAddressOf(const Json& data) {
    return textAt(data, {"bos", "macAddress"});
}

std::string logOf(const Json& data) {
    return graphqlJoined(graphqlTextsOf(graphqlListAt(data, {"bos", "log"})), "\n");
}

std::vector<std::string> errorCodesOf(const Json& data) {
    std::vector<std::string> codes;
    for (const auto& entry : graphqlListAt(data, {"bos", "errors"})) {
        for (const auto& code : graphqlListAt(entry, {"errorCodes"})) {
            codes.push_back(textAt(code, {"code"}));
        }
    }
    return codes;
}

common::Result<bool> immersionModeOf(const Json& data) {
    if (auto message = textAt(data, {"bosminer", "config", "message"}); !message.empty()) {
        return common::fail(std::move(message));
    }
    const Json* enabled =
        memberAt(data, {"bosminer", "config", "fanControl", "immersionModeEnabled"});
    return enabled != nullptr && enabled->is_boolean() && enabled->get<bool>();
}

bool faultLightOf(const Json& data) {
    const Json* light = memberAt(data, {"bos", "faultLight"});
    return light != nullptr && light->is_boolean() && light->get<bool>();
}

std::string loginErrorOf(const Json& data) {
    return textAt(data, {"auth", "login", "message"});
}

common::Result<std::string> firmwareVersionOf(const Json& reply) {
    const Json* version = firstElementOf(reply, "VERSION");
    if (version == nullptr) {
        return common::fail("VERSION not found or empty");
    }
    auto boser = textMember(*version, "BOSer");
    if (!boser) {
        return common::fail("BOSer not found or empty");
    }
    return "BOSer " + *boser;
}

common::Result<std::vector<std::int64_t>> fanSpeedsOf(const Json& reply) {
    const auto fans = reply.is_object() ? reply.find("FANS") : reply.end();
    if (!reply.is_object() || fans == reply.end() || !fans->is_array()) {
        return common::fail("FANS not found");
    }
    std::vector<std::int64_t> speeds;
    for (const auto& fan : *fans) {
        auto rpm = numberMember(fan, "RPM");
        if (!rpm) {
            return common::fail("fan not found or empty");
        }
        speeds.push_back(truncateToInt64(*rpm));
    }
    return speeds;
}

common::Result<double> elapsedSecondsOf(const Json& reply) {
    const Json* summary = firstElementOf(reply, "SUMMARY");
    if (summary == nullptr) {
        return common::fail("SUMMARY not found or empty");
    }
    auto elapsed = numberMember(*summary, "Elapsed");
    if (!elapsed) {
        return common::fail("elapsed not found or empty");
    }
    return *elapsed;
}

common::Result<std::string> profileOf(const Json& reply) {
    const Json* tuner = firstElementOf(reply, "TUNERSTATUS");
    if (tuner == nullptr) {
        return common::fail("TUNERSTATUS not found or empty");
    }
    if (!tuner->is_object()) {
        return common::fail("invalid TUNERSTATUS format");
    }
    const Json* chain = firstElementOf(*tuner, "TunerChainStatus");
    if (chain == nullptr) {
        return common::fail("TunerChainStatus not found or empty");
    }
    if (!chain->is_object()) {
        return common::fail("invalid TunerChainStatus format");
    }
    auto status = textMember(*chain, "Status");
    if (!status) {
        return common::fail("status field not found or empty");
    }
    nlohmann::ordered_json profile;
    profile["Braiins"]["ProfileData"] = *status;
    try {
        return profile.dump();
    } catch (const Json::exception& error) {
        return common::fail(error.what());
    }
}

}  // namespace cgminer::braiins
