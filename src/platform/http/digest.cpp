#include "platform/http/digest.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "common/text.h"

namespace http {
namespace {

bool isTokenChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Reads the auth-params of every challenge in one header value. A token not followed by "="
// starts a new challenge; params are collected only while the current scheme is Digest.
struct ChallengeScanner {
    std::string_view text;
    std::size_t at = 0;

    void skip(std::string_view chars) {
        while (at < text.size() && chars.find(text[at]) != std::string_view::npos) {
            ++at;
        }
    }
    std::string token() {
        const auto start = at;
        while (at < text.size() && isTokenChar(text[at])) {
            ++at;
        }
        return std::string(text.substr(start, at - start));
    }
    std::string value() {
        if (at < text.size() && text[at] == '"') {
            std::string out;
            for (++at; at < text.size() && text[at] != '"'; ++at) {
                if (text[at] == '\\' && at + 1 < text.size()) {
                    ++at;
                }
                out += text[at];
            }
            ++at;  // closing quote
            return out;
        }
        const auto start = at;
        while (at < text.size() && text[at] != ',' && text[at] != ' ' && text[at] != '\t') {
            ++at;
        }
        return std::string(text.substr(start, at - start));
    }
};

void scanDigestParams(std::string_view field, bool& found,
                      std::vector<std::pair<std::string, std::string>>& params) {
    ChallengeScanner scan{field};
    bool inDigest = false;
    while (true) {
        scan.skip(" \t,");
        if (scan.at >= field.size()) {
            return;
        }
        const auto name = scan.token();
        if (name.empty()) {
            ++scan.at;  // stray character
            continue;
        }
        scan.skip(" \t");
        if (scan.at < field.size() && field[scan.at] == '=') {
            ++scan.at;
            scan.skip(" \t");
            auto value = scan.value();
            if (inDigest) {
                params.emplace_back(common::asciiLower(name), std::move(value));
            }
            continue;
        }
        if (found && inDigest) {
            return;  // the Digest challenge has ended
        }
        inDigest = common::asciiLower(name) == "digest";
        found = found || inDigest;
    }
}

const EVP_MD* hashFor(std::string_view algorithm) {
    auto name = common::asciiLower(algorithm);
    if (name.ends_with("-sess")) {
        name.resize(name.size() - 5);
    }
    if (name == "md5") {
        return EVP_md5();
    }
    if (name == "sha-256") {
        return EVP_sha256();
    }
    if (name == "sha-512-256") {
        return EVP_sha512_256();
    }
    return nullptr;
}

std::string hexDigest(const EVP_MD* md, std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0f];
    }
    return out;
}

std::string randomCnonce() {
    unsigned char bytes[16];
    RAND_bytes(bytes, sizeof bytes);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 0x0f];
    }
    return out;
}

std::string quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace

common::Result<DigestChallenge> parseDigestChallenge(const std::vector<std::string>& fields) {
    for (const auto& field : fields) {
        bool found = false;
        std::vector<std::pair<std::string, std::string>> params;
        scanDigestParams(field, found, params);
        if (!found) {
            continue;
        }
        DigestChallenge challenge;
        for (auto& [name, value] : params) {
            if (name == "realm") {
                challenge.realm = value;
            } else if (name == "nonce") {
                challenge.nonce = value;
            } else if (name == "opaque") {
                challenge.opaque = value;
            } else if (name == "algorithm") {
                challenge.algorithm = value;
            } else if (name == "userhash") {
                challenge.userhash = common::asciiLower(value) == "true";
            } else if (name == "qop") {
                ChallengeScanner options{value};
                while (true) {
                    options.skip(" \t,");
                    auto option = options.token();
                    if (option.empty()) {
                        break;
                    }
                    challenge.qop.push_back(common::asciiLower(option));
                }
            }
        }
        if (challenge.nonce.empty()) {
            return common::fail("digest challenge without a nonce");
        }
        return challenge;
    }
    return common::fail("no Digest challenge in WWW-Authenticate");
}

common::Result<std::string> digestAuthorization(const DigestChallenge& challenge,
                                                const DigestCredentials& credentials,
                                                const DigestInput& input) {
    const auto algorithm = challenge.algorithm.value_or("MD5");
    const EVP_MD* md = hashFor(algorithm);
    if (md == nullptr) {
        return common::fail("unsupported digest algorithm " + algorithm);
    }
    std::string qop;
    if (std::ranges::find(challenge.qop, "auth") != challenge.qop.end()) {
        qop = "auth";
    } else if (std::ranges::find(challenge.qop, "auth-int") != challenge.qop.end()) {
        qop = "auth-int";
    } else if (!challenge.qop.empty()) {
        return common::fail("unsupported digest qop " + challenge.qop.front());
    }
    const auto cnonce = input.cnonce.empty() ? randomCnonce() : input.cnonce;
    char nc[16];
    std::snprintf(nc, sizeof nc, "%08x", input.nonceCount);

    auto ha1 =
        hexDigest(md, credentials.username + ":" + challenge.realm + ":" + credentials.password);
    if (common::asciiLower(algorithm).ends_with("-sess")) {
        ha1 = hexDigest(md, ha1 + ":" + challenge.nonce + ":" + cnonce);
    }
    auto a2 = input.method + ":" + input.uri;
    if (qop == "auth-int") {
        a2 += ":" + hexDigest(md, input.body);
    }
    const auto ha2 = hexDigest(md, a2);
    const auto response = qop.empty() ? hexDigest(md, ha1 + ":" + challenge.nonce + ":" + ha2)
                                      : hexDigest(md, ha1 + ":" + challenge.nonce + ":" + nc + ":" +
                                                          cnonce + ":" + qop + ":" + ha2);

    const auto username = challenge.userhash
                              ? hexDigest(md, credentials.username + ":" + challenge.realm)
                              : credentials.username;
    std::string header = "Digest username=" + quote(username) +
                         ", realm=" + quote(challenge.realm) + ", nonce=" + quote(challenge.nonce) +
                         ", uri=" + quote(input.uri);
    if (challenge.algorithm) {
        header += ", algorithm=" + *challenge.algorithm;
    }
    header += ", response=" + quote(response);
    if (challenge.opaque) {
        header += ", opaque=" + quote(*challenge.opaque);
    }
    if (!qop.empty()) {
        header += ", qop=" + qop + ", nc=" + nc + ", cnonce=" + quote(cnonce);
    }
    if (challenge.userhash) {
        header += ", userhash=true";
    }
    return header;
}

}  // namespace http
