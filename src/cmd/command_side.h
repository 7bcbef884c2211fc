#pragma once

// The real-time command side each device's command routine gets.

#include "controller/transport_server.h"

namespace cmd {

controller::CommandSideFactory commandSide();

}  // namespace cmd
