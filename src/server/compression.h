#pragma once

// Answers compressed for clients that take gzip: the console's files come compressed from the
// build; large JSON answers read every few seconds (the live state) are compressed here.

#include <string>
#include <string_view>

#include "server/http_message.h"

namespace server {

// Whether the request's Accept-Encoding takes gzip (a weight of 0 refuses it).
bool acceptsGzip(const Request& request);

// `data` as a gzip member, at the fastest level: it runs once per answer.
std::string gzipped(std::string_view data);

// Compresses the response's body in place when the client takes gzip and the body is worth it;
// says so in Content-Encoding and Vary.
void compressIfAccepted(const Request& request, Response& response);

}  // namespace server
