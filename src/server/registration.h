#pragma once

// Registering one miner: build its driver, check its credentials, collect its state, learn its
// MAC address, note the registration in the store, register it at the cloud, store it and hand
// it to the controller. Every step that waits on the miner or the cloud ends at a deadline of
// its own; whatever the outcome, the answer says what happened:
//   OK      the miner is stored (and managed, or managed from the controller's next start);
//   ERROR   it is not stored and not managed; when the cloud may have registered it all the same,
//           the registration stays noted and the next registration of the miner completes it.
// A miner the cloud already has under its MAC address (and names in its refusal) is taken over.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "common/async.h"
#include "server/seams.h"

namespace server {

struct RegistrationRequest {
    std::string ip, login, password, typeCode, token;
};

struct RegistrationOutcome {
    std::string status;  // "OK", "ERROR"; "PENDING" while it runs (the answer was cut short)
    std::string message;
};

// The MAC addresses being registered right now, so that two registrations of one miner never
// race each other (thread-safe).
class MacClaims {
  public:
    bool claim(const std::string& mac);
    void release(const std::string& mac);

  private:
    std::mutex mutex_;
    std::set<std::string> claimed_;  // lower case
};

// What a registration works with, copied from the service's dependencies when it is asked for.
struct RegistrationContext {
    database::Connector* store = nullptr;
    CloudApi* cloud = nullptr;
    DeviceLayer* devices = nullptr;
    std::function<std::shared_ptr<Controller>()> controller;
    asio::thread_pool* blocking = nullptr;  // store calls; null: on the loop itself
    RegistrationOptions options;
};

asio::awaitable<RegistrationOutcome> registerMiner(RegistrationContext context,
                                                   RegistrationRequest request, MacClaims& claims);

// The payload as the cloud receives it: the same members, sorted, with "hub": true.
common::Result<std::string> registrationBody(const std::string& payload);
// The payload with every member whose name speaks of a secret (pass, pwd, secret, token, key)
// replaced, for the log.
std::string maskedPayload(const std::string& body);

}  // namespace server
