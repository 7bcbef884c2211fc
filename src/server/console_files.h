#pragma once

// The web console's files, compiled into the program from web/spa/dist. Every path that is not
// an API route names a file under dist/; a name that is not a file gets the console's
// index.html, so the console's own page paths ("/add", "/miners") load the console.

#include <span>
#include <string>
#include <string_view>

#include "common/embedded_files.h"
#include "server/http_message.h"

namespace server {

// The files embedded at build time (empty when the console was not built).
std::span<const common::EmbeddedFile> consoleFiles();

// The Content-Type for a file name by its extension (the text after the last "."); empty for
// names without a known extension.
std::string contentTypeFor(std::string_view name);

// Answers `request` with a console file; method and query are ignored. Without even an
// index.html the answer is an empty 200.
void serveConsole(std::span<const common::EmbeddedFile> files, const Request& request,
                  Response& response);

}  // namespace server
