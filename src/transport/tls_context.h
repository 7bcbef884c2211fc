#pragma once

#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <string>

#include "common/error.h"

namespace transport {

// A TLS client context that verifies peers against the system's trusted CAs plus, when
// `extraCaFile` is not empty, the CA certificates (PEM) in that file. Shared by every connection
// to the cloud; host names are checked per connection. Its connections keep their newest session
// for the next to resume (tls_sessions.h).
common::Result<std::shared_ptr<boost::asio::ssl::context>> makeTlsContext(
    const std::string& extraCaFile);

}  // namespace transport
