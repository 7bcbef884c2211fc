#pragma once

// Answers that contact no miner: fixed errors and values of the function table, the slots that
// call another slot.

#include <algorithm>
#include <cstddef>
#include <string>

#include "device/cgminer/cgminer.h"

namespace cgminer {

// A text usable as a template argument.
template <std::size_t N>
struct Text {
    char value[N];
    constexpr Text(const char (&text)[N]) { std::copy_n(text, N, value); }
    std::string str() const { return std::string(value); }
};

template <Text Message, class T>
interfaces::Task<T> fixedError(Cgminer&) {
    co_return common::fail(Message.str());
}

interfaces::Task<bool> answerTrue(Cgminer& miner);
interfaces::Task<bool> answerLedStatus(Cgminer& miner);
interfaces::StatusTask callLedOn(Cgminer& miner);
interfaces::StatusTask callRebootMiner(Cgminer& miner);
// Detection could not identify the miner.
interfaces::Task<std::string> getDeviceTypeForUnknown(Cgminer& miner);

}  // namespace cgminer
