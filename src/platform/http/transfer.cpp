// One request's easy handle: options, body and header capture, and the outcome texts.

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <mutex>

#include "common/text.h"
#include "platform/http/curl_engine.h"

namespace http {
namespace {

constexpr std::string_view kTimeoutMarker = "(Client.Timeout exceeded)";
constexpr std::string_view kAwaitingHeaders = "timeout awaiting response headers";

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

CURLcode addExtraAuthorities(CURL*, void* sslContext, void* user) {
    auto& extra = *static_cast<ExtraAuthorities*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (store == nullptr) {
        return CURLE_SSL_CACERT_BADFILE;
    }
    std::lock_guard lock(extra.mutex);
    if (store == extra.extended) {
        return CURLE_OK;  // curl's shared store, which holds the file already
    }
    if (X509_STORE_load_file(store, extra.file.c_str()) != 1 || X509_STORE_up_ref(store) != 1) {
        ERR_clear_error();
        return CURLE_SSL_CACERT_BADFILE;
    }
    X509_STORE_free(extra.extended);
    extra.extended = store;
    return CURLE_OK;
}

// Where curl knows the system's bundle, the bundle alone: curl keeps a store loaded from a bundle
// for all the connections of a multi handle, but loads it afresh for each connection when a
// directory of authorities is set too (as distributions build it): 0.85 MiB and 14 ms of CPU
// per TLS connection with a bundle of 144 authorities. The directory holds the same
// authorities as the bundle.
bool systemBundleKnown() {
    static const bool known = curl_version_info(CURLVERSION_NOW)->cainfo != nullptr;
    return known;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const auto bytes = size * count;
    if (transfer->response.body.size() + bytes > transfer->maxBodyBytes) {
        transfer->bodyTooLarge = true;
        return 0;  // makes curl stop with CURLE_WRITE_ERROR
    }
    transfer->response.body.append(data, bytes);
    return bytes;
}

std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const auto bytes = size * count;
    const std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) {
        // A new response begins (after an interim 1xx answer or a redirect).
        transfer->response.headers.clear();
        return bytes;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0) {
        transfer->response.headers.push_back(
            {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    }
    return bytes;
}

bool hasHeader(const Request& request, std::string_view name) {
    return std::ranges::any_of(
        request.headers, [&](const Header& h) { return common::equalsIgnoringCase(h.name, name); });
}

template <class T>
bool set(CURL* easy, CURLoption option, T value) {
    return curl_easy_setopt(easy, option, value) == CURLE_OK;
}

}  // namespace

std::string methodWord(std::string_view method) {
    if (method.empty()) {
        return {};
    }
    return common::asciiUpper(method.substr(0, 1)) + common::asciiLower(method.substr(1));
}

bool isTimeout(const common::Error& error) {
    return error.message.find(kTimeoutMarker) != std::string::npos;
}

bool isTimeoutAwaitingHeaders(const common::Error& error) {
    return isTimeout(error) && error.message.find(kAwaitingHeaders) != std::string::npos;
}

std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& h : headers) {
        if (common::equalsIgnoringCase(h.name, name)) {
            return h.value;
        }
    }
    return std::nullopt;
}

std::vector<std::string> Response::headerValues(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& h : headers) {
        if (common::equalsIgnoringCase(h.name, name)) {
            values.push_back(h.value);
        }
    }
    return values;
}

Transfer::~Transfer() {
    if (easy != nullptr) {
        curl_easy_cleanup(easy);
    }
    curl_slist_free_all(headerList);
}

common::Status configureEasy(Transfer& t, const Request& request, const ClientOptions& options,
                             std::chrono::nanoseconds clientTimeout) {
    CURL* easy = t.easy;
    const auto timeout = request.timeout.value_or(clientTimeout);
    long timeoutMs = 0;
    if (timeout.count() > 0) {
        timeoutMs = static_cast<long>(std::max<std::int64_t>(
            1, std::chrono::ceil<std::chrono::milliseconds>(timeout).count()));
    }
    bool ok = set(easy, CURLOPT_URL, request.url.c_str()) && set(easy, CURLOPT_NOSIGNAL, 1L) &&
              set(easy, CURLOPT_PRIVATE, reinterpret_cast<void*>(t.id)) &&
              set(easy, CURLOPT_ERRORBUFFER, t.errorText) &&
              set(easy, CURLOPT_WRITEFUNCTION, &onBody) && set(easy, CURLOPT_WRITEDATA, &t) &&
              set(easy, CURLOPT_HEADERFUNCTION, &onHeaderLine) &&
              set(easy, CURLOPT_HEADERDATA, &t) && set(easy, CURLOPT_TIMEOUT_MS, timeoutMs) &&
              set(easy, CURLOPT_PROTOCOLS_STR, "http,https") &&
              set(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") &&
              set(easy, CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
    if (ok && systemBundleKnown()) {
        ok = set(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    if (ok && t.extraAuthorities) {
        // Setting CURLOPT_CAINFO would replace the system's bundle; the callback runs after
        // curl loaded it and adds the extra authorities to the same store.
        ok = set(easy, CURLOPT_SSL_CTX_FUNCTION, &addExtraAuthorities) &&
             set(easy, CURLOPT_SSL_CTX_DATA, t.extraAuthorities.get());
    }
    if (ok && !options.proxyFromEnvironment) {
        ok = set(easy, CURLOPT_PROXY, "");
    }
    if (ok && request.isolated) {
        ok = set(easy, CURLOPT_FRESH_CONNECT, 1L) && set(easy, CURLOPT_FORBID_REUSE, 1L);
    }
    if (ok && t.cookies) {
        ok = set(easy, CURLOPT_SHARE, t.cookies->share) && set(easy, CURLOPT_COOKIEFILE, "");
    }

    const auto& method = request.method;
    // A POST, PUT or PATCH without a body still says "Content-Length: 0", so that the server
    // does not wait for one.
    const bool sendsBody = request.body || method == "POST" || method == "PUT" || method == "PATCH";
    if (ok && sendsBody) {
        const auto body = request.body.value_or(std::string());
        ok = set(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) &&
             set(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
        if (ok && method != "POST") {
            ok = set(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
    } else if (ok && method == "GET") {
        ok = set(easy, CURLOPT_HTTPGET, 1L);
    } else if (ok && method == "HEAD") {
        ok = set(easy, CURLOPT_NOBODY, 1L);
    } else if (ok) {
        ok = set(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    // curl's own defaults ("Accept", a form "Content-Type", "Expect") are not ours to send.
    std::vector<std::string> lines;
    for (const auto& h : request.headers) {
        lines.push_back(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
    }
    if (!hasHeader(request, "Accept")) {
        lines.emplace_back("Accept:");
    }
    if (!hasHeader(request, "Content-Type")) {
        lines.emplace_back("Content-Type:");
    }
    lines.emplace_back("Expect:");
    for (const auto& line : lines) {
        auto* appended = curl_slist_append(t.headerList, line.c_str());
        if (appended == nullptr) {
            return common::fail("out of memory building request headers");
        }
        t.headerList = appended;
    }
    ok = ok && set(easy, CURLOPT_HTTPHEADER, t.headerList);
    if (!ok) {
        return common::fail(methodWord(method) + " \"" + request.url +
                            "\": request options refused by curl");
    }
    return common::ok();
}

common::Result<Response> finishTransfer(Transfer& t, CURLcode code) {
    if (code == CURLE_OK) {
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.response.status);
        return std::move(t.response);
    }
    std::string cause;
    if (code == CURLE_OPERATION_TIMEDOUT) {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        cause = std::string(status == 0 ? kAwaitingHeaders : "timeout reading body") + " " +
                std::string(kTimeoutMarker);
    } else if (t.bodyTooLarge) {
        cause = "response body larger than " + std::to_string(t.maxBodyBytes) + " bytes";
    } else if (t.errorText[0] != '\0') {
        cause = t.errorText;
    } else {
        cause = curl_easy_strerror(code);
    }
    return common::fail(methodWord(t.method) + " \"" + t.url + "\": " + cause);
}

}  // namespace http
