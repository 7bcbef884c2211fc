#include "transport/tls_context.h"

#include "transport/tls_sessions.h"

namespace transport {

namespace ssl = boost::asio::ssl;

common::Result<std::shared_ptr<ssl::context>> makeTlsContext(const std::string& extraCaFile) {
    auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                         ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                         ssl::context::no_tlsv1_1);
    context->set_verify_mode(ssl::verify_peer);
    boost::system::error_code ec;
    context->set_default_verify_paths(ec);
    if (ec) {
        return common::fail("TLS: cannot load the system's CA certificates: " + ec.message());
    }
    keepSessions(context->native_handle());
    if (!extraCaFile.empty()) {
        context->load_verify_file(extraCaFile, ec);
        if (ec) {
            return common::fail("TLS: cannot load CA file " + extraCaFile + ": " + ec.message());
        }
    }
    return context;
}

}  // namespace transport
