/*
 * Starts the farm process, posts the given miners to it one at a time, and offers its control API
 * as JSON documents. The helpers go through control(), which goes through answer() to the process,
 * so a farm that does not answer shows up as an error object and not as an exception.
 */
#include "support/farm_suite.h"

namespace test_support {
namespace {

std::vector<std::string> withControlPort(std::vector<std::string> arguments) {
    // The process counts as started only once it has printed a control URL, so this option is
    // needed.
    arguments.insert(arguments.end(), {"--control-port", "0"});
    return arguments;
}

}  // namespace

SimulatedFarm::SimulatedFarm(std::vector<std::string> arguments, const std::vector<Json>& miners)
    : process_(withControlPort(std::move(arguments))) {
    for (const auto& miner : miners) {
        if (!process_.started()) {
            return;
        }
        const auto added = control("POST", "/miners", miner);
        // An error object has no id either, so a missing answer also ends here. Miners added
        // earlier stay in the farm.
        if (!added.is_object() || !added.contains("id")) {
            failure_ = "cannot add " + miner.dump() + ": " + added.dump();
            return;
        }
    }
}

std::string SimulatedFarm::failure() const {
    return process_.started() ? failure_ : process_.failure();
}

testing_support::ControlAnswer SimulatedFarm::answer(const std::string& method,
                                                     const std::string& path,
                                                     const Json& body) const {
    // A null body is sent as no body, not as the text "null".
    return process_.control(method, path, body.is_null() ? std::string() : body.dump());
}

SimulatedFarm::Json SimulatedFarm::control(const std::string& method, const std::string& path,
                                           const Json& body) const {
    const auto answered = answer(method, path, body);
    if (answered.status == 0) {
        return Json{{"error", "the farm did not answer " + method + " " + path}};
    }
    return answered.body.empty() ? Json() : Json::parse(answered.body, nullptr, false);
}

SimulatedFarm::Json SimulatedFarm::requests(const std::string& address, long since) const {
    return control("GET", "/miners/" + address + "/requests?since=" + std::to_string(since));
}

long SimulatedFarm::lastRequest(const std::string& address) const {
    const auto log = requests(address);
    // The log is oldest first, so its last entry is the newest. An error object is not an array
    // and gives 0, like an empty log.
    return log.is_array() && !log.empty() ? log.back()["seq"].get<long>() : 0;
}

}  // namespace test_support
