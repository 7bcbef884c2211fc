// The Braiins OS answer and decoders on whatever a miner may answer: the GraphQL answer read
// (bounded) and every decoder over its data, the miner-API decoders over a repaired reply, and
// the REST decoders (25.07 and later) over the answer read as a REST page. Nothing throws or
// crashes; every failure is an error value with a text.

#include "device/cgminer/braiins/braiins_decoders.h"
#include "device/cgminer/braiins/braiins_rest_decoders.h"
#include "device/cgminer/braiins/graphql_answer.h"
#include "device/cgminer/reply_decode.h"
#include "support/fuzz_support.h"

using fuzz::check;

namespace {

// Every REST decoder over the answer, and the login and refusal readings over the raw body.
void checkRest(const std::string& body) {
    namespace rest = cgminer::braiins;
    const auto page = cgminer::decodePage(body);
    const rest::Json* decoded = page ? &*page : nullptr;
    for (const long status : {200L, 401L, 500L}) {
        const auto login = rest::loginAnswerFrom(status, decoded, body, "http://10.0.0.7/api/v1");
        fuzz::require(login.token.has_value() || !login.error.empty());
    }
    (void)rest::refusalText(decoded, body);
    (void)rest::releaseOf(body);
    if (!page) {
        return;
    }
    const auto& answer = *page;
    check(rest::modelFrom(answer));
    check(rest::macAddressFrom(answer));
    check(rest::bosVersionFrom(answer));
    check(rest::minerUptimeSecondsFrom(answer));
    check(rest::consumptionWattsFrom(answer));
    if (const auto boards = rest::boardsFrom(answer, 3137)) {
        (void)rest::chipRatesFrom(boards->boards);
        (void)rest::chipTemperaturesFrom(boards->boards);
    } else {
        fuzz::require(!boards.error().message.empty());
    }
    check(rest::fansFrom(answer));
    check(rest::liquidCoolingFrom(answer));
    check(rest::poolsFrom(answer));
    (void)rest::firstGroupNameFrom(answer);
    check(rest::networkFrom(answer, "10.0.0.7"));
    check(rest::errorCodesFrom(answer));
    check(rest::locateFrom(answer));
    check(rest::profileFrom(answer));
    check(rest::requestedPoolsFrom(answer));
    (void)rest::graphqlVersionOf(answer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cgminer;
    using namespace cgminer::braiins;
    const std::string body(fuzz::textOf(data, size));
    if (const auto answer = graphql::decodeAnswer("http://10.0.0.7/graphql", 200, body)) {
        const auto& gql = *answer;
        (void)modelNameOf(gql);
        (void)chainsOf(gql);
        (void)networkOf(gql, "10.0.0.7");
        (void)macAddressOf(gql);
        (void)logOf(gql);
        (void)errorCodesOf(gql);
        check(immersionModeOf(gql));
        (void)faultLightOf(gql);
        (void)loginErrorOf(gql);
    } else {
        fuzz::require(!answer.error().error.message.empty());
    }
    checkRest(body);
    if (const auto reply = decodeReply(body)) {
        check(firmwareVersionOf(*reply));
        check(fanSpeedsOf(*reply));
        check(elapsedSecondsOf(*reply));
        check(profileOf(*reply));
    }
    return 0;
}
