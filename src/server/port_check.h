#pragma once

#include <string>

#include "common/error.h"

namespace server {

// Whether a listener could bind `host`:`port` now (the socket is closed again at once). The
// error is the system's reason ("Address already in use").
common::Status portAvailable(const std::string& host, int port);

}  // namespace server
