#pragma once

// VNish REST helpers: bearer token from /api/v1/unlock, authorised GET and POST that renew the
// token once on a 401, and the device-type read that detection tries first.

#include "device/cgminer/cgminer.h"

namespace cgminer {

interfaces::StatusTask vnishUpdateBearerToken(Cgminer& miner);
interfaces::Task<std::string> vnishGet(Cgminer& miner, std::string path);
interfaces::Task<Json> vnishGetQueryInterface(Cgminer& miner, std::string path);
interfaces::Task<Json> vnishGetQuery(Cgminer& miner, std::string path);
interfaces::Task<Json> vnishPostQuery(Cgminer& miner, std::string path, Json body);
interfaces::Task<std::string> vnishGetDeviceType(Cgminer& miner);

}  // namespace cgminer
