#pragma once

// Simulated Braiins OS 25.07 miners (tools/farmsim --family braiins, model "Antminer S19 XP")
// on 127.0.15.40 and on, beside two 24.09 ones, with the farm's control API of BraiinsFarm and
// the REST requests each miner received.

#include <functional>

#include "braiins_farm.h"
#include "device/cgminer/braiins/braiins_rest.h"

namespace braiins_test {

using Command = std::function<interfaces::StatusTask(cgminer::Cgminer&)>;

class BraiinsRestFarm : public BraiinsFarm {
  protected:
    // Miners 1-4, 6-9 and 11 play 25.07, 5 and 10 play 24.09 (Antminer S19j Pro); 11 is left as
    // it starts, for the payload test.
    static void SetUpTestSuite() {
        farm_ = std::make_unique<test_support::SimulatedFarm>(std::vector<std::string>{
            "--family", "braiins", "--count", "11", "--base", "127.0.15.40", "--models",
            "Antminer S19 XP,Antminer S19 XP,Antminer S19 XP,Antminer S19 XP,Antminer S19j Pro"});
    }

    // REST logins the miner answered.
    static int restLogins(int miner) { return state(miner)["restLogins"].get<int>(); }

    // "METHOD path status" of each REST request since the last clear, oldest first.
    static std::vector<std::string> restRequests(int miner) {
        std::vector<std::string> found;
        for (const auto& entry : control("GET", "/miners/" + address(miner) + "/requests")) {
            if (entry["port"] != "web") {
                continue;
            }
            const auto path = entry["path"].get<std::string>();
            if (path.starts_with("/api/v1/")) {
                found.push_back(entry["method"].get<std::string>() + " " + path.substr(8) + " " +
                                std::to_string(entry.value("status", 0)));
            }
        }
        return found;
    }

    // The body of the last REST request to `path` (under /api/v1/); null when it had none.
    static Json lastRestBody(int miner, const std::string& path) {
        Json body;
        for (const auto& entry : control("GET", "/miners/" + address(miner) + "/requests")) {
            if (entry["port"] == "web" && entry["path"] == "/api/v1/" + path) {
                const auto text = entry["body"].get<std::string>();
                body = text.empty() ? Json() : Json::parse(text, nullptr, false);
            }
        }
        return body;
    }

    // A record with a REST column, as detection leaves it for a 25.07 miner.
    static std::shared_ptr<cgminer::Cgminer> restRecord(asio::any_io_executor executor, int miner,
                                                        bool answersGraphql = true,
                                                        std::string password = "root") {
        auto built =
            cgminer::newRecord(executor, address(miner), 4028, "root", std::move(password), 5s, 5s);
        built->setTable(cgminer::braiinsRestColumn(answersGraphql));
        return built;
    }

    // Runs `command` on a fresh REST record of `miner`.
    static common::Status run(int miner, const Command& command, bool answersGraphql = true) {
        return testing_support::runCoroutine([&]() -> asio::awaitable<common::Status> {
            auto executor = co_await asio::this_coro::executor;
            auto record = restRecord(executor, miner, answersGraphql);
            co_return co_await command(*record);
        }());
    }
};

}  // namespace braiins_test
