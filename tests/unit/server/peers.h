#pragma once

// The test peers the endpoints talk to: the fake cloud and a simulated farm, each in its own
// Node.js process, with the control calls the tests use.

#include <httplib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "node_process.h"

namespace server_test {

// Splits "http://127.0.0.1:1234/path" into a client for the host and the path.
struct Url {
    std::string origin;  // "http://127.0.0.1:1234"
    std::string path;

    static Url parse(const std::string& text) {
        const auto slash = text.find('/', text.find("://") + 3);
        return {text.substr(0, slash), slash == std::string::npos ? "" : text.substr(slash)};
    }
};

class FakeCloud {
  public:
    // Accepts the API token `token` of the workspace `workspace`.
    FakeCloud(const std::string& token, const std::string& workspace)
        : FakeCloud({{token, workspace}}) {}
    // Accepts each token of its workspace.
    explicit FakeCloud(const std::vector<std::pair<std::string, std::string>>& workspaces) {
        std::vector<std::string> args = {"--port", "0", "--json"};
        for (const auto& [token, workspace] : workspaces) {
            args.push_back("--token");
            args.push_back(token + ":" + workspace);
        }
        process_ = std::make_unique<NodeProcess>("tools/fakecloud", args);
        const auto urls = nlohmann::json::parse(process_->readLine());
        restUrl_ = urls.at("restUrl").get<std::string>();
        control_ = Url::parse(urls.at("controlUrl").get<std::string>());
    }

    const std::string& restUrl() const { return restUrl_; }

    // The REST requests received for one endpoint ("check-token", "create", "destroy", ...).
    nlohmann::json requests(const std::string& endpoint) const {
        return control("GET", "/requests?endpoint=" + endpoint).at("events");
    }
    nlohmann::json miners() const { return control("GET", "/miners"); }
    void reset() const { control("POST", "/reset"); }
    // A scripted failure (see tools/fakecloud/README.md, "Fault rules").
    void addFault(const nlohmann::json& rule) const { control("POST", "/faults", rule.dump()); }

  private:
    nlohmann::json control(const std::string& method, const std::string& path,
                           const std::string& body = "{}") const {
        httplib::Client client(control_.origin);
        const auto full = control_.path + path;
        const auto answer =
            method == "GET" ? client.Get(full) : client.Post(full, body, "application/json");
        if (!answer) {
            throw std::runtime_error("fakecloud control " + path + " failed");
        }
        return nlohmann::json::parse(answer->body);
    }

    std::unique_ptr<NodeProcess> process_;
    std::string restUrl_;
    Url control_;
};

// Stock Antminers on loopback addresses, on their real ports.
class Farm {
  public:
    Farm(int count, const std::string& base, const std::string& models,
         const std::string& password = "root") {
        process_ = std::make_unique<NodeProcess>(
            "tools/farmsim",
            std::vector<std::string>{"--count", std::to_string(count), "--base", base, "--models",
                                     models, "--password", password, "--control-port", "0"});
        for (const auto& line : process_->readUntil(
                 [](const std::string& line) { return line.starts_with("control: "); })) {
            if (line.starts_with("control: ")) {
                control_ = Url::parse(line.substr(9));
            } else {
                miners_.push_back(nlohmann::json::parse("[\"" + line.substr(0, line.find(' ')) +
                                                        "\",\"" + line.substr(line.rfind(' ') + 1) +
                                                        "\"]"));
            }
        }
    }

    // The address and MAC of the n-th miner.
    std::string address(std::size_t n) const { return miners_.at(n)[0].get<std::string>(); }
    std::string mac(std::size_t n) const { return miners_.at(n)[1].get<std::string>(); }

    // Changes a miner's state through the control API (see tools/farmsim/README.md).
    void patch(const std::string& ref, const nlohmann::json& change) const {
        httplib::Client client(control_.origin);
        const auto answer =
            client.Patch(control_.path + "/miners/" + ref, change.dump(), "application/json");
        if (!answer || answer->status != 200) {
            throw std::runtime_error("farmsim patch failed");
        }
    }

  private:
    std::unique_ptr<NodeProcess> process_;
    Url control_;
    std::vector<nlohmann::json> miners_;
};

}  // namespace server_test
