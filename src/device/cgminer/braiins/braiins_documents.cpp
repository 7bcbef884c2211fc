#include "device/cgminer/braiins/braiins_documents.h"

namespace cgminer::braiins_documents {

using graphql::field;
using graphql::on;
using graphql::Selection;

namespace {

Operation bosLog(const char* target) {
    return graphql::query({field("bos", {field(std::string("log(target: ") + target + ")")})});
}

// start, stop and restart answer a BosminerResult.
Operation bosminerControl(const char* action) {
    return graphql::mutation({field(
        "bosminer", {field(action, {on("BosminerError", {field("message")}), field("__typename")}),
                     field("__typename")})});
}

// A pool group's configurator (or the AttributeError of an unknown group).
Selection group(std::vector<Selection> inner) {
    return field("bosminer", {field("config", {field("group(id: $groupID)", std::move(inner))})});
}

}  // namespace

Operation modelName() {
    return graphql::query({field("bosminer", {field("info", {field("modelName")})})});
}

Operation osVersion() {
    return graphql::query({field("bos", {field("info", {field("version", {field("full")})})})});
}

Operation hashBoards() {
    const Selection childSolvers =
        field("childSolvers", {field("name"), field("hwErrorMhs15M"),
                               field("hwDetails", {field("frequencyMhz"), field("voltageV")}),
                               field("temperatures", {field("name"), field("degreesC")}),
                               field("realHashrate", {field("mhs5S")})});
    return graphql::query({field(
        "bosminer",
        {field("info", {field("workSolver",
                              {childSolvers, field("power", {field("approxConsumptionW")})})})})});
}

Operation network() {
    return graphql::query(
        {field("bos", {field("hostname"),
                       field("network", {on("Dhcp", {field("void")}),
                                         on("StaticIp", {field("address"), field("netmask"),
                                                         field("gateway"), field("dnsServers")}),
                                         field("__typename")})})});
}

Operation macAddress() {
    return graphql::query({field("bos", {field("macAddress")})});
}

Operation minerLog() {
    return bosLog("BOSMINER");
}

Operation systemLog() {
    return bosLog("SYSLOG");
}

Operation errorCodes() {
    return graphql::query(
        {field("bos", {field("errors", {field("errorCodes", {field("code")})})})});
}

Operation immersionMode() {
    return graphql::query({field(
        "bosminer", {field("config", {on("BosminerConfig",
                                         {field("fanControl", {field("immersionModeEnabled")})}),
                                      on("BosminerConfigError", {field("message")})})})});
}

Operation faultLight() {
    return graphql::query({field("bos", {field("faultLight")})});
}

Operation poolGroups() {
    return graphql::query({field(
        "bosminer",
        {field("config",
               {on("BosminerConfig",
                   {field("groups", {field("id"),
                                     field("pools", {field("id"), field("enabled"), field("url"),
                                                     field("user"), field("password")})})})})})});
}

Operation login(const std::string& username, const std::string& password) {
    return graphql::mutation(
        {field("auth", {field("login(username: $username, password: $password)",
                              {on("AuthError", {field("message")}), field("__typename")}),
                        field("__typename")})},
        {{"username", "String!", username}, {"password", "String!", password}});
}

Operation reboot() {
    return graphql::mutation(
        {field("bos", {field("reboot", {on("BosError", {field("message")}), field("__typename")}),
                       field("__typename")})});
}

Operation startMining() {
    return bosminerControl("start");
}

Operation stopMining() {
    return bosminerControl("stop");
}

Operation restartMining() {
    return bosminerControl("restart");
}

Operation setPassword(const std::string& newPassword) {
    return graphql::mutation(
        {field("bos", {field("setPassword(newPassword: $newPassword)",
                             {field("__typename"), on("BosError", {field("message")})})})},
        {{"newPassword", "String!", newPassword}});
}

Operation removePool(const std::string& groupId, const std::string& poolId) {
    return graphql::mutation(
        {group({on("GroupConfigurator", {field("removePool(id: $poolID)",
                                               {on("PoolListError", {field("message")}),
                                                on("AttributeError", {field("message")})})})})},
        {{"groupID", "ID!", groupId}, {"poolID", "ID!", poolId}});
}

Operation addPool(const std::string& groupId, const std::string& url, const std::string& user,
                  const std::string& password) {
    const Selection add =
        field("addPool(url: $url, user: $user, enabled: $enabled, password: $password)",
              {on("PoolRecordError",
                  {field("index"), field("message"), field("invalidUrl"), field("invalidUser")})});
    return graphql::mutation(
        {group({on("AttributeError", {field("message")}), on("GroupConfigurator", {add})})},
        {{"groupID", "ID!", groupId},
         {"enabled", "Boolean!", true},
         {"url", "String!", url},
         {"user", "String!", user},
         {"password", "String!", password}});
}

Operation setDhcp() {
    return graphql::mutation({field(
        "bos", {field("network", {field("setDhcp", {on("VoidResult", {field("void")}),
                                                    on("DhcpError", {field("message")})})})})});
}

Operation setStaticIp(const std::string& address, const std::string& netmask,
                      const std::string& gateway, const std::vector<std::string>& dnsServers) {
    const Selection set = field(
        "setStaticIp(address: $address, gateway: $gateway, netmask: $netmask, dnsServers: "
        "$dnsServers)",
        {on("VoidResult", {field("void")}),
         on("StaticIpError", {field("message"), field("address"), field("netmask"),
                              field("gateway"), field("dnsServers")})});
    return graphql::mutation({field("bos", {field("network", {set})})},
                             {{"address", "String!", address},
                              {"dnsServers", "[String!]!", dnsServers},
                              {"gateway", "String!", gateway},
                              {"netmask", "String!", netmask}});
}

Operation setFaultLight(bool enable) {
    return graphql::mutation(
        {field("bos", {field("setFaultLight(enable: $enable)", {field("enabled")})})},
        {{"enable", "Boolean!", enable}});
}

Operation updateAutotuning(graphql::Variables input) {
    const Selection update = field(
        "updateAutotuning(input: $input, apply: $apply)",
        {on("AttributeError", {field("message")}),
         on("AutotuningError",
            {field("message"), field("mode"), field("powerTarget"), field("hashrateTarget")})});
    return graphql::mutation(
        {field("bosminer", {field("config", {update})})},
        {{"input", "AutotuningIn!", std::move(input)}, {"apply", "Boolean!", true}});
}

}  // namespace cgminer::braiins_documents
