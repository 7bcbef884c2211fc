// Every GraphQL document the Braiins OS family sends, byte for byte, and the request bodies
// that carry variables beside the document.

#include <gtest/gtest.h>

#include "device/cgminer/braiins/braiins_documents.h"
#include "device/cgminer/braiins/graphql_answer.h"

namespace {

namespace documents = cgminer::braiins_documents;
using cgminer::graphql::Operation;

// Builds the operations for Braiins OS and compares their documents, their variables and the
// request bodies made from both with fixed strings, without contacting a miner. An Operation keeps
// the two parts separate: the document refers to values by $name, the variables hold the values,
// and requestBody joins both into one JSON object. The tests follow that path in order. Since the
// comparison is exact, a changed field order or space fails here even where GraphQL would read the
// same query.
TEST(BraiinsDocuments, EveryDocumentIsWrittenExactly) {
    struct Case {
        const char* name;
        Operation operation;
        const char* document;
    };
    // Variables are declared in alphabetical order, whatever the order of the arguments that use
    // them: login declares $password before $username but passes username first, and the static
    // address declares $dnsServers second but passes it last. No comma is needed between
    // declarations, as GraphQL treats commas as optional. Many mutations select the message of
    // their error types through "... on" fragments, which is how the text of a refusal comes back
    // inside the data.
    const Case cases[] = {
        {"model name", documents::modelName(), "{bosminer{info{modelName}}}"},
        {"release", documents::osVersion(), "{bos{info{version{full}}}}"},
        {"hash boards", documents::hashBoards(),
         "{bosminer{info{workSolver{childSolvers{name,hwErrorMhs15M,hwDetails{frequencyMhz,"
         "voltageV},temperatures{name,degreesC},realHashrate{mhs5S}},power{approxConsumptionW}}"
         "}}}"},
        // The network's type is asked for: a DHCP answer's `void` is null.
        {"network", documents::network(),
         "{bos{hostname,network{... on Dhcp{void},... on StaticIp{address,netmask,gateway,"
         "dnsServers},__typename}}}"},
        {"MAC address", documents::macAddress(), "{bos{macAddress}}"},
        {"miner log", documents::minerLog(), "{bos{log(target: BOSMINER)}}"},
        {"system log", documents::systemLog(), "{bos{log(target: SYSLOG)}}"},
        {"error codes", documents::errorCodes(), "{bos{errors{errorCodes{code}}}}"},
        {"immersion mode", documents::immersionMode(),
         "{bosminer{config{... on BosminerConfig{fanControl{immersionModeEnabled}},... on "
         "BosminerConfigError{message}}}}"},
        {"fault light", documents::faultLight(), "{bos{faultLight}}"},
        {"login", documents::login("root", "secret"),
         "mutation ($password:String!$username:String!){auth{login(username: $username, "
         "password: $password){... on AuthError{message},__typename},__typename}}"},
        {"reboot", documents::reboot(),
         "mutation{bos{reboot{... on BosError{message},__typename},__typename}}"},
        {"start", documents::startMining(),
         "mutation{bosminer{start{... on BosminerError{message},__typename},__typename}}"},
        {"stop", documents::stopMining(),
         "mutation{bosminer{stop{... on BosminerError{message},__typename},__typename}}"},
        {"restart", documents::restartMining(),
         "mutation{bosminer{restart{... on BosminerError{message},__typename},__typename}}"},
        {"set password", documents::setPassword("new"),
         "mutation ($newPassword:String!){bos{setPassword(newPassword: "
         "$newPassword){__typename,... on BosError{message}}}}"},
        {"pool groups", documents::poolGroups(),
         "{bosminer{config{... on BosminerConfig{groups{id,pools{id,enabled,url,user,password}}"
         "}}}}"},
        {"remove pool", documents::removePool("0", "1"),
         "mutation ($groupID:ID!$poolID:ID!){bosminer{config{group(id: $groupID){... on "
         "GroupConfigurator{removePool(id: $poolID){... on PoolListError{message},... on "
         "AttributeError{message}}}}}}}"},
        {"add pool", documents::addPool("0", "stratum+tcp://a:3333", "w", "x"),
         "mutation ($enabled:Boolean!$groupID:ID!$password:String!$url:String!$user:String!){"
         "bosminer{config{group(id: $groupID){... on AttributeError{message},... on "
         "GroupConfigurator{addPool(url: $url, user: $user, enabled: $enabled, password: "
         "$password){... on PoolRecordError{index,message,invalidUrl,invalidUser}}}}}}}"},
        {"DHCP", documents::setDhcp(),
         "mutation{bos{network{setDhcp{... on VoidResult{void},... on DhcpError{message}}}}}"},
        {"static address", documents::setStaticIp("10.0.0.2", "255.255.255.0", "10.0.0.1", {}),
         "mutation ($address:String!$dnsServers:[String!]!$gateway:String!$netmask:String!){"
         "bos{network{setStaticIp(address: $address, gateway: $gateway, netmask: $netmask, "
         "dnsServers: $dnsServers){... on VoidResult{void},... on StaticIpError{message,"
         "address,netmask,gateway,dnsServers}}}}}"},
        {"fault light on", documents::setFaultLight(true),
         "mutation ($enable:Boolean!){bos{setFaultLight(enable: $enable){enabled}}}"},
        // The input's type is the schema's own.
        {"tuning", documents::updateAutotuning(nlohmann::ordered_json::object()),
         "mutation ($apply:Boolean!$input:AutotuningIn!){bosminer{config{updateAutotuning("
         "input: $input, apply: $apply){... on AttributeError{message},... on "
         "AutotuningError{message,mode,powerTarget,hashrateTarget}}}}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the document is compared. The login row passes "root" and "secret", and neither may
        // show up in the text, which is the same for any credentials.
        EXPECT_EQ(c.operation.document, c.document);
    }
}

// Shows where the values go that the documents only name. A value placed here is escaped by the
// JSON writer and cannot alter the query, so a new operation that takes input from a caller should
// carry it the same way.
TEST(BraiinsDocuments, VariablesTravelAsJsonBesideTheDocument) {
    struct Case {
        const char* name;
        Operation operation;
        const char* variables;  // as posted; "null" for none
    };
    // Keys come out sorted, so password precedes username, while the DNS list keeps the caller's
    // order. Two members are added by the builders and not passed in: addPool sets enabled to
    // true, and updateAutotuning sets apply to true next to the input it was given.
    const Case cases[] = {
        // A password that would break out of a spliced document stays a JSON string.
        {"login", documents::login("root", R"(x"){bos{reboot}}#)"),
         R"({"password":"x\"){bos{reboot}}#","username":"root"})"},
        {"add pool", documents::addPool("0", "stratum+tcp://a:3333", "w.1", "x"),
         R"({"enabled":true,"groupID":"0","password":"x","url":"stratum+tcp://a:3333","user":"w.1"})"},
        {"static address",
         documents::setStaticIp("10.0.0.2", "255.255.255.0", "10.0.0.1", {"1.1.1.1", "8.8.8.8"}),
         R"({"address":"10.0.0.2","dnsServers":["1.1.1.1","8.8.8.8"],"gateway":"10.0.0.1","netmask":"255.255.255.0"})"},
        {"fault light off", documents::setFaultLight(false), R"({"enable":false})"},
        {"tuning", documents::updateAutotuning({{"mode", "POWER_TARGET"}, {"powerTarget", 1200}}),
         R"({"apply":true,"input":{"mode":"POWER_TARGET","powerTarget":1200}})"},
        {"reboot", documents::reboot(), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An operation without values, such as reboot, holds JSON null here and not an empty
        // object.
        EXPECT_EQ(c.operation.variables.dump(), c.variables);
    }
}

// Covers the last step before posting: the document goes under "query", the values under
// "variables", and the result is either the body's text or an error.
TEST(BraiinsDocuments, RequestBodyHoldsTheQueryAndOnlyVariablesThatExist) {
    auto withVariables = cgminer::graphql::requestBody(documents::setFaultLight(true));
    ASSERT_TRUE(withVariables.has_value());
    // The variables are nested as a JSON object, not as a string holding JSON.
    EXPECT_EQ(
        *withVariables,
        R"({"query":"mutation ($enable:Boolean!){bos{setFaultLight(enable: $enable){enabled}}}","variables":{"enable":true}})");
    // macAddress takes no values, so the "variables" key is left out altogether and not sent as
    // null.
    auto without = cgminer::graphql::requestBody(documents::macAddress());
    ASSERT_TRUE(without.has_value());
    EXPECT_EQ(*without, R"({"query":"{bos{macAddress}}"})");
    // A password that is not UTF-8 cannot be sent as JSON: an error, never a mangled password.
    auto broken = cgminer::graphql::requestBody(documents::login("root", "pass\xff\xfe"));
    // The bytes 0xff and 0xfe never occur in valid UTF-8. The failure must come back as a returned
    // error and not as an exception, and its text speaks of the variables in general, so the
    // password does not appear in it.
    EXPECT_EQ(broken,
              std::unexpected(common::Error{"the request's variables are not valid UTF-8"}));
}

}  // namespace
