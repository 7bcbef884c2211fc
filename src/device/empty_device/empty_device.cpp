#include "device/empty_device/empty_device.h"

#include "logger/stdout.h"

namespace empty_device {

using interfaces::Chain;
using interfaces::ChipTable;
using interfaces::NetworkConfig;
using interfaces::Pool;

Task<std::string> EmptyDevice::GetFirmwareVersion() {
    co_return "0.0.1";
}
Task<std::string> EmptyDevice::GetDeviceType() {
    co_return "Mock";
}
Task<std::string> EmptyDevice::GetMacAddress() {
    co_return kMacAddress;
}

Task<std::vector<Chain>> EmptyDevice::GetChains() {
    co_return std::vector<Chain>{{.Index = 1,
                                  .Rate = 124,
                                  .Voltage = 234,
                                  .Freq = 2334,
                                  .Consumption = 4939,
                                  .HWErrors = 38409,
                                  .TempBoard = 93,
                                  .TempChip = 4}};
}

Task<NetworkConfig> EmptyDevice::GetNetworkStats() {
    co_return NetworkConfig{.Hostname = "Hostname",
                            .DHCP = false,
                            .Ipaddress = "0.0.0.0",
                            .Netmask = "Netmask",
                            .Gateway = "Gateway",
                            .DNSServers = "255.255.0.0"};
}

Task<ChipTable> EmptyDevice::GetChips() {
    co_return ChipTable{{123}, {33}, {123}};
}
Task<ChipTable> EmptyDevice::GetChipsTemp() {
    co_return ChipTable{{123}, {123}, {123}};
}
Task<std::string> EmptyDevice::GetKernelLog() {
    co_return "test1";
}
Task<std::string> EmptyDevice::GetSystemLog() {
    co_return "test1";
}

Task<std::optional<std::vector<std::string>>> EmptyDevice::GetErrorCodes() {
    co_return std::vector<std::string>{"140", "521", "522"};
}

Task<std::string> EmptyDevice::GetUptime() {
    co_return "4m 13s";
}
Task<std::vector<std::int64_t>> EmptyDevice::GetFans() {
    co_return std::vector<std::int64_t>{123, 12, 234};
}
Task<interfaces::Table> EmptyDevice::GetPSUInfo() {
    co_return nullptr;
}

Task<std::vector<Pool>> EmptyDevice::Pools() {
    co_return std::vector<Pool>{{.Accepted = 1,
                                 .AcceptedDiff = "AcceptedDiff",
                                 .Priority = 12,
                                 .Rejected = 2489,
                                 .RejectedDiff = "RejectedDiff",
                                 .Diff = "Diff",
                                 .Status = "Status",
                                 .StratumURL = "StratumURL",
                                 .URL = "URL",
                                 .User = "User"}};
}

Task<bool> EmptyDevice::GetCMGStatus() {
    co_return true;
}
Task<bool> EmptyDevice::GetLedInfo() {
    co_return false;
}
Task<bool> EmptyDevice::GetCooling() {
    co_return common::fail("cooling not found");
}
Task<bool> EmptyDevice::CheckPassword() {
    co_return true;
}
Task<std::string> EmptyDevice::GetProfileOverclocking() {
    co_return std::string();
}

StatusTask EmptyDevice::RebootDevice() {
    logger::Println("RebootDevice");
    co_return common::ok();
}

StatusTask EmptyDevice::StartMining() {
    co_return common::ok();
}
StatusTask EmptyDevice::StopMining() {
    co_return common::ok();
}
StatusTask EmptyDevice::RebootMiner() {
    co_return common::ok();
}
StatusTask EmptyDevice::ToggleLed() {
    co_return common::ok();
}
StatusTask EmptyDevice::LedOn() {
    co_return common::ok();
}
StatusTask EmptyDevice::LedOff() {
    co_return common::ok();
}
StatusTask EmptyDevice::ChangePassword(ControlRequest) {
    co_return common::ok();
}
StatusTask EmptyDevice::ChangeMinerConfig(ControlRequest) {
    co_return common::ok();
}
StatusTask EmptyDevice::ChangeNetworkConfig(ControlRequest) {
    co_return common::ok();
}
StatusTask EmptyDevice::ChangeOverclock(ControlRequest) {
    co_return common::ok();
}

Task<std::string> EmptyDevice::GetVersion() {
    co_return "string";
}
StatusTask EmptyDevice::RebootAPI() {
    co_return common::ok();
}

}  // namespace empty_device
