#pragma once

// The real-time command side of each device: the transport's ControlHandler behind the
// controller's CommandHandler.

#include <memory>

#include "common/async.h"
#include "controller/transport_server.h"
#include "transport/centrifugo/endpoint.h"

namespace cmd {

// Handlers run their commands on `executor` and store on `blocking` (through database::dbc,
// set before the first cycle); the reply that follows a restart goes out through `endpoint`.
controller::CommandSideFactory commandSide(
    asio::any_io_executor executor, asio::thread_pool& blocking,
    std::shared_ptr<transport::centrifugo::Endpoint> endpoint);

}  // namespace cmd
