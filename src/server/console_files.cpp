#include "server/console_files.h"

#include <array>
#include <utility>

#include "server/compression.h"

namespace server {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes = {{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/vnd.microsoft.icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"txt", "text/plain; charset=utf-8"},
    {"wasm", "application/wasm"},
}};

// "/assets/app.js" names "dist/assets/app.js"; the embedded names are relative to dist/.
const common::EmbeddedFile* fileFor(std::span<const common::EmbeddedFile> files,
                                    std::string_view path) {
    if (!path.starts_with('/') || path.size() == 1) {
        return nullptr;
    }
    return common::findEmbedded(files, path.substr(1));
}

std::string_view cachePolicyFor(std::string_view name) {
    // Names under assets/ carry a hash of their content: a new build gets new names.
    if (name.starts_with("assets/")) {
        return "public, max-age=31536000, immutable";
    }
    // index.html names the current build's assets, so the browser asks for it each time.
    if (name == "index.html") {
        return "no-cache";
    }
    return "public, max-age=3600";
}

}  // namespace

std::span<const common::EmbeddedFile> consoleFilesEmbedded();

std::span<const common::EmbeddedFile> consoleFiles() {
    return consoleFilesEmbedded();
}

std::string contentTypeFor(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return {};
    }
    const auto extension = name.substr(dot + 1);
    for (const auto& [known, type] : kTypes) {
        if (known == extension) {
            return std::string(type);
        }
    }
    return {};
}

void serveConsole(std::span<const common::EmbeddedFile> files, const Request& request,
                  Response& response) {
    const auto* file = fileFor(files, request.path);
    if (file == nullptr || file->name.ends_with(".gz")) {
        file = common::findEmbedded(files, "index.html");
    }
    if (file == nullptr) {
        return;
    }
    response.status = 200;
    response.setHeader("Cache-Control", std::string(cachePolicyFor(file->name)));
    // The build compresses what compresses well once, beside the file (name.gz).
    const auto compressedName = std::string(file->name) + ".gz";
    const auto* compressed = common::findEmbedded(files, compressedName);
    if (compressed != nullptr) {
        response.setHeader("Vary", "Accept-Encoding");
        if (acceptsGzip(request)) {
            response.setHeader("Content-Encoding", "gzip");
            response.setContent(std::string(compressed->data), contentTypeFor(file->name));
            return;
        }
    }
    response.setContent(std::string(file->data), contentTypeFor(file->name));
}

}  // namespace server
