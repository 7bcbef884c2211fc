#include "device/cgminer/fixed_answers.h"

namespace cgminer {

interfaces::Task<bool> answerTrue(Cgminer&) {
    co_return true;
}

interfaces::Task<bool> answerLedStatus(Cgminer& miner) {
    co_return miner.ledStatus();
}

interfaces::StatusTask callLedOn(Cgminer& miner) {
    return miner.table().internalLedOn(miner);
}

interfaces::StatusTask callRebootMiner(Cgminer& miner) {
    return miner.table().internalRebootMiner(miner);
}

interfaces::Task<std::string> getDeviceTypeForUnknown(Cgminer&) {
    co_return common::fail("device type cannot be determined");
}

}  // namespace cgminer
