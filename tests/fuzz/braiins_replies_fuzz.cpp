// The Braiins OS answer and decoders on whatever a miner may answer: the GraphQL answer read
// (bounded) and every decoder over its data, and the miner-API decoders over a repaired reply.
// Nothing throws or crashes; every failure is an error value with a text.

#include "device/cgminer/braiins/braiins_decoders.h"
#include "device/cgminer/braiins/graphql_answer.h"
#include "device/cgminer/reply_decode.h"
#include "fuzz_support.h"

namespace {

template <class T>
void check(const common::Result<T>& result) {
    fuzz::require(result.has_value() || !result.error().message.empty());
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
    if (const auto reply = decodeReply(body)) {
        check(firmwareVersionOf(*reply));
        check(fanSpeedsOf(*reply));
        check(elapsedSecondsOf(*reply));
        check(profileOf(*reply));
    }
    return 0;
}
