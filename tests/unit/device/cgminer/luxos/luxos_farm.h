#pragma once

// Simulated LuxOS miners (tools/farmsim, family "luxos") for a test suite, and the miner-API
// commands each received.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "device/cgminer/cgminer.h"
#include "support/farm_suite.h"
#include "support/prerequisite.h"

namespace luxos_test {

using Json = nlohmann::json;

class LuxosFarm : public test_support::SimulatedFarm {
  public:
    LuxosFarm(int count, const std::string& base)
        : SimulatedFarm({"--family", "luxos", "--count", std::to_string(count), "--base", base}) {}

    void patch(const std::string& address, const Json& change) const {
        const auto answer = SimulatedFarm::patch(address, change);
        EXPECT_FALSE(answer.contains("error")) << answer.dump();
    }
    // The miner-API requests as they arrived, oldest first.
    std::vector<std::string> apiRequests(const std::string& address) const {
        std::vector<std::string> raw;
        for (const auto& entry : control("GET", "/miners/" + address + "/requests")) {
            if (entry.value("port", "") == "api") {
                raw.push_back(entry.value("raw", ""));
            }
        }
        return raw;
    }
    int webRequests(const std::string& address) const {
        int count = 0;
        for (const auto& entry : control("GET", "/miners/" + address + "/requests")) {
            count += entry.value("port", "") == "web" ? 1 : 0;
        }
        return count;
    }
};

// The SessionIDs the miner handed out in a recorded sequence: the first field of the command
// after each "logon", and the parameter of each "logoff".
inline std::set<std::string> sessionIdsIn(const std::vector<std::string>& requests) {
    std::set<std::string> ids;
    bool afterLogon = false;
    for (const auto& raw : requests) {
        const auto request = Json::parse(raw, nullptr, false);
        const auto command = request.value("command", "");
        const auto parameter = request.value("parameter", "");
        if (command == "logoff" && !parameter.empty()) {
            ids.insert(parameter);
        } else if (afterLogon && command != "logon" && command != "kill" && !parameter.empty()) {
            ids.insert(parameter.substr(0, parameter.find(',')));
        }
        afterLogon = command == "logon";
    }
    return ids;
}

// `requests` with every session id written as "S", for comparing sequences byte for byte.
inline std::vector<std::string> withSessionAsS(std::vector<std::string> requests) {
    for (const auto& id : sessionIdsIn(requests)) {
        for (auto& raw : requests) {
            for (auto at = raw.find(id); at != std::string::npos; at = raw.find(id, at + 1)) {
                raw.replace(at, id.size(), "S");
            }
        }
    }
    return requests;
}

// A suite over one farm of LuxOS miners: each suite starts its own in SetUpTestSuite.
class LuxosFarmSuite : public test_support::FarmSuite<LuxosFarm> {
  protected:
    static void startFarm(int count, const std::string& base) {
        farm_ = std::make_unique<LuxosFarm>(count, base);
    }

    // An operation's outcome and the miner-API requests it made, the SessionID written "S".
    struct Step {
        std::string outcome;
        std::vector<std::string> requests;

        bool operator==(const Step&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Step& step) {
            out << step.outcome;
            for (const auto& request : step.requests) {
                out << "\n  " << request;
            }
            return out;
        }
    };
    template <class Operation>
    static asio::awaitable<Step> step(const std::string& address, Operation operation) {
        farm_->clearRequests(address);
        auto result = co_await operation();
        co_return Step{result ? "ok" : result.error().message,
                       withSessionAsS(farm_->apiRequests(address))};
    }
};

inline const std::string kLogon = R"({"command":"logon"})";
inline const std::string kKill = R"({"command":"kill"})";
inline const std::string kLogoff = R"({"command":"logoff","parameter":"S"})";

// A miner-API request as the driver writes it.
inline std::string sent(const std::string& command, const std::string& parameter) {
    return Json{{"command", command}, {"parameter", parameter}}.dump();
}

// The requests of one writable command.
inline std::vector<std::string> inLogin(const std::string& command, const std::string& parameter) {
    return {kLogon, sent(command, parameter), kLogoff};
}

}  // namespace luxos_test
