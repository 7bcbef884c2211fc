#pragma once

// Every GraphQL operation the Braiins OS family sends, with its variables.

#include <string>
#include <vector>

#include "device/cgminer/braiins/graphql_document.h"

namespace cgminer::braiins_documents {

using graphql::Operation;

// Reads.
Operation modelName();
// The Braiins OS release, answered without a login as the model name is.
Operation osVersion();
Operation hashBoards();
// The network's `__typename` tells DHCP from a static address (a DHCP answer's `void` is null).
Operation network();
Operation macAddress();
Operation minerLog();   // log(target: BOSMINER)
Operation systemLog();  // log(target: SYSLOG)
Operation errorCodes();
Operation immersionMode();
Operation faultLight();
Operation poolGroups();

// Login.
Operation login(const std::string& username, const std::string& password);

// Changes.
Operation reboot();
Operation startMining();
Operation stopMining();
Operation restartMining();
Operation setPassword(const std::string& newPassword);
Operation removePool(const std::string& groupId, const std::string& poolId);
Operation addPool(const std::string& groupId, const std::string& url, const std::string& user,
                  const std::string& password);
Operation setDhcp();
Operation setStaticIp(const std::string& address, const std::string& netmask,
                      const std::string& gateway, const std::vector<std::string>& dnsServers);
Operation setFaultLight(bool enable);
// `input` is an AutotuningIn object holding only the members the command sets.
Operation updateAutotuning(graphql::Variables input);

}  // namespace cgminer::braiins_documents
