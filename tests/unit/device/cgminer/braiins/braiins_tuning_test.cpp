// The tuning command's input: only the members each command sets, in the autotuner's own types.

#include "device/cgminer/braiins/braiins_tuning.h"

#include <gtest/gtest.h>

namespace {

// Passes tuning commands as parsed JSON to autotuningInput and compares the input it builds, or
// the error it returns, with one expected text per row. No miner takes part. The success rows fix
// which members are present and in what order, and the failure rows fix which check speaks first
// when several could.
TEST(BraiinsTuning, EachCommandSetsOnlyItsOwnMembers) {
    struct Case {
        const char* config;
        const char* input;  // as posted, or the error text
    };
    // The command is checked first, then data, then whether the command is known: "reset" alone
    // reports missing data, and only with an empty data object is it unknown. time_off and
    // performance_scaling_off need no data, so the string "ignored" does no harm. Numbers are not
    // converted from other types: a power of "900" or a step of true counts as missing. A hashrate
    // keeps its form, 95.5 or 100, while a power of 3000.0 is written as 3000.
    const Case cases[] = {
        {R"({"command":"time_on","data":{"duration":2.5}})",
         R"({"performanceScaling":{"shutdownEnabled":true,"shutdownDuration":2.5}})"},
        {R"({"command":"time_off"})", R"({"performanceScaling":{"shutdownEnabled":false}})"},
        {R"({"command":"power_target","data":{"power":3000.0}})",
         R"({"mode":"POWER_TARGET","powerTarget":3000})"},
        // An Int target: the fraction dropped.
        {R"({"command":"power_target","data":{"power":1250.7}})",
         R"({"mode":"POWER_TARGET","powerTarget":1250})"},
        {R"({"command":"hashrate_target","data":{"hashrate":95.5}})",
         R"({"mode":"HASHRATE_TARGET","hashrateTarget":95.5})"},
        {R"({"command":"hashrate_target","data":{"hashrate":100}})",
         R"({"mode":"HASHRATE_TARGET","hashrateTarget":100})"},
        {R"({"command":"performance_scaling_off","data":"ignored"})",
         R"({"performanceScaling":{"enabled":false}})"},
        {R"({"command":"performance_scaling_power","data":{"powerStep":100,"minPowerTarget":1000}})",
         R"({"performanceScaling":{"enabled":true,"powerStep":100,"minPowerTarget":1000}})"},
        {R"({"command":"performance_scaling_hashrate","data":{"hashrateStep":2.5,"minHashrateTarget":50}})",
         R"({"performanceScaling":{"enabled":true,"hashrateStep":2.5,"minHashrateTarget":50}})"},
        {R"({"data":{}})", "the command field is missing"},
        {R"({"command":7})", "the command field is missing"},
        {"null", "the command field is missing"},
        {R"({"command":"power_target"})", "the data field is missing"},
        {R"({"command":"power_target","data":[1]})", "the data field is missing"},
        {R"({"command":"reset"})", "the data field is missing"},
        {R"({"command":"reset","data":{}})", "unknown command"},
        {R"({"command":"time_on","data":{}})", "the duration field is missing"},
        {R"({"command":"power_target","data":{"power":"900"}})", "the power field is missing"},
        {R"({"command":"hashrate_target","data":{}})", "the hashrate field is missing"},
        {R"({"command":"performance_scaling_power","data":{"minPowerTarget":1}})",
         "the powerStep field is missing"},
        {R"({"command":"performance_scaling_power","data":{"powerStep":1}})",
         "the minPowerTarget field is missing"},
        {R"({"command":"performance_scaling_hashrate","data":{"minHashrateTarget":1}})",
         "the hashrateStep field is missing"},
        {R"({"command":"performance_scaling_hashrate","data":{"hashrateStep":true}})",
         "the hashrateStep field is missing"},
        {R"({"command":"performance_scaling_hashrate","data":{"hashrateStep":1}})",
         "the minHashrateTarget field is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        const auto input = cgminer::autotuningInput(cgminer::Json::parse(c.config));
        // Compared as text, so member order counts: powerStep must precede minPowerTarget, which
        // an object with sorted keys would turn round.
        EXPECT_EQ(input ? input->dump() : input.error().message, c.input);
    }
}

}  // namespace
