#pragma once

// The routines of a device context. Each takes the controller, the context and the run it was
// started for, and ends when that run's stop signal fires. The four wrappers and the
// availability check are counted by the run's wait group and mark themselves done on every way
// out; the reconnection routine is not counted.

#include <memory>

#include "common/async.h"
#include "common/error.h"
#include "controller/device_context.h"

namespace controller {

class DeviceController;
using ControllerPtr = std::shared_ptr<DeviceController>;
using ContextPtr = std::shared_ptr<DeviceContext>;

// REST report every HTTPTimeout; after a failure waits 60 s (or until cancelled).
asio::awaitable<void> sendDataRoutineWithRetry(ControllerPtr controller, ContextPtr context,
                                               DeviceRun run);
asio::awaitable<common::Status> sendDataRoutine(ControllerPtr controller, ContextPtr context,
                                                DeviceRun run);

// Publication every WsWriteTimeout; after a failure sleeps 5 s (not interrupted).
asio::awaitable<void> sendSocketRoutineWithRetry(ControllerPtr controller, ContextPtr context,
                                                 DeviceRun run);
asio::awaitable<common::Status> sendSocketRoutine(ControllerPtr controller, ContextPtr context,
                                                  DeviceRun run);

// Command reception; after a failure sleeps 5 s (not interrupted).
asio::awaitable<void> receiveCommandsRoutineWithRetry(ControllerPtr controller, ContextPtr context,
                                                      DeviceRun run);
asio::awaitable<common::Status> receiveCommandsRoutine(ControllerPtr controller, ContextPtr context,
                                                       DeviceRun run);

// Credential check every PasswordVerificationTimeout; after a failure waits 60 s (or until
// cancelled).
asio::awaitable<void> sendPasswordVerificationWithRetry(ControllerPtr controller,
                                                        ContextPtr context, DeviceRun run);
asio::awaitable<common::Status> sendPasswordVerification(ControllerPtr controller,
                                                         ContextPtr context, DeviceRun run);

// Address check at once and then every 300 s; ends after starting a restart of its device.
asio::awaitable<void> checkDeviceAvailability(ControllerPtr controller, ContextPtr context,
                                              DeviceRun run);

// While the driver is not built: every RetryConnectionTimeout looks for the MAC in the ARP
// table and restarts the context once the miner answers there. Not counted.
asio::awaitable<void> retryDeviceConnection(ControllerPtr controller, ContextPtr context,
                                            DeviceRun run);

}  // namespace controller
