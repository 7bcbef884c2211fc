/*
 * Turns a password and the miner's salts into keys, and seals and opens texts with them for both
 * APIs. The key from api2Keys is hashed to 32 bytes by api2Seal and api2Open, while the digest
 * from api3Token serves api3SealParam as it is. Sealing pads, encrypts and then encodes; opening
 * decodes, decrypts and strips the padding. An error from an inner step is passed on unchanged.
 */
#include "device/whatsminer/whatsminer_crypto.h"

#include <crypt.h>
#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace whatsminer::crypto {
namespace {

// Frees the context on every way out of aesEcb, the early returns included.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// The pointer carries neither a length nor a promise of a closing NUL, so callers pass the size
// beside it.
const unsigned char* bytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

common::Result<std::string> aesEcb(std::string_view key, std::string_view input, bool encrypt) {
    if (key.size() != 32) {
        return common::fail("AES-256 needs a 32-byte key");
    }
    // OpenSSL's own padding is switched off below, and then a partial block would make the final
    // step fail; encrypting callers pad first.
    if (input.size() % 16 != 0) {
        return common::fail("AES-256-ECB input is not a whole number of blocks");
    }
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context ||
        EVP_CipherInit_ex(context.get(), EVP_aes_256_ecb(), nullptr, bytesOf(key), nullptr,
                          encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        return common::fail("AES-256-ECB could not be set up");
    }
    // One block more than the input gives OpenSSL room to spare; the resize below cuts the result
    // to the bytes written.
    std::string output(input.size() + 16, '\0');
    int written = 0;
    int finished = 0;
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    if (EVP_CipherUpdate(context.get(), out, &written, bytesOf(input),
                         static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), out + written, &finished) != 1) {
        return common::fail("AES-256-ECB failed");
    }
    output.resize(static_cast<std::size_t>(written + finished));
    return output;
}

}  // namespace

common::Result<std::string> md5CryptHash(std::string_view password, std::string_view salt) {
    // crypt_r reads C strings, so a NUL would silently cut the text and give the hash of a shorter
    // one.
    if (password.find('\0') != std::string_view::npos ||
        salt.find('\0') != std::string_view::npos) {
        return common::fail("md5-crypt: the password or salt holds a NUL byte");
    }
    const std::string phrase(password);
    const std::string setting = "$1$" + std::string(salt) + "$";
    // crypt_data is tens of kilobytes: on the heap, not in a coroutine frame.
    auto data = std::make_unique<crypt_data>();
    const char* hashed = crypt_r(phrase.c_str(), setting.c_str(), data.get());
    // A failure can show as a null pointer or as a short text that does not begin with "$1$", so
    // both are tested.
    if (hashed == nullptr || std::string_view(hashed).substr(0, 3) != "$1$") {
        return common::fail("md5-crypt refused the salt");
    }
    const std::string_view full(hashed);
    // Starting at index 3 skips the "$1$" and finds the sign after the salt: for the salt "abc" it
    // is at index 6, and the hash starts at 7.
    const auto third = full.find('$', 3);
    if (third == std::string_view::npos) {
        return common::fail("md5-crypt answered no hash");
    }
    return std::string(full.substr(third + 1));
}

std::string sha256(std::string_view data) {
    std::string digest(32, '\0');
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &length,
               EVP_sha256(), nullptr);
    digest.resize(length);
    return digest;
}

std::string base64Encode(std::string_view bytes) {
    // Four characters for each started group of 3 bytes, plus the NUL that EVP_EncodeBlock
    // appends: 32 bytes need 4 * 11 + 1 = 45, cut to 44 below.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                        bytesOf(bytes), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

common::Result<std::string> base64Decode(std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    // Line breaks and blanks go first, so that the length test counts base64 characters alone.
    for (const char c : text) {
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t') {
            compact += c;
        }
    }
    if (compact.size() % 4 != 0) {
        return common::fail("base64 text of a length that is not a multiple of 4");
    }
    std::string bytes(compact.size() / 4 * 3, '\0');
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                        bytesOf(compact), static_cast<int>(compact.size()));
    if (written < 0) {
        return common::fail("invalid base64 text");
    }
    // EVP_DecodeBlock counts each "=" as a zero byte. A 32-byte value travels as 44 characters
    // with one "=", decodes to 33 bytes, and loses 1 here.
    std::size_t padding = 0;
    for (auto at = compact.rbegin(); at != compact.rend() && *at == '=' && padding < 2; ++at) {
        ++padding;
    }
    bytes.resize(static_cast<std::size_t>(written) - padding);
    return bytes;
}

common::Result<std::string> aes256EcbEncrypt(std::string_view key, std::string_view plain) {
    std::string padded(plain);
    // Rounds up to whole blocks: 17 bytes become 32, 16 stay 16, and an empty text stays empty.
    padded.resize((padded.size() + 15) / 16 * 16, '\0');
    return aesEcb(key, padded, true);
}

common::Result<std::string> aes256EcbDecrypt(std::string_view key, std::string_view cipher) {
    auto plain = aesEcb(key, cipher, false);
    if (!plain) {
        return plain;
    }
    // The length of the padding is not recorded, so a plain text that itself ends in NUL bytes
    // loses them too; one of NUL bytes alone comes back empty.
    const auto last = plain->find_last_not_of('\0');
    plain->resize(last == std::string::npos ? 0 : last + 1);
    return plain;
}

common::Result<Api2Keys> api2Keys(std::string_view password, std::string_view time,
                                  std::string_view salt, std::string_view newsalt) {
    auto key = md5CryptHash(password, salt);
    if (!key) {
        return std::unexpected(key.error());
    }
    // The first hash, with the time appended as text, is the password of the second, so a new time
    // or newsalt calls for a new sign.
    auto sign = md5CryptHash(*key + std::string(time), newsalt);
    if (!sign) {
        return std::unexpected(sign.error());
    }
    return Api2Keys{std::move(*key), std::move(*sign)};
}

common::Result<std::string> api2Seal(std::string_view key, std::string_view plain) {
    // The key is a hash text shorter than the 32 bytes AES-256 needs, so its SHA-256 digest is
    // used; api2Open must derive it the same way.
    auto sealed = aes256EcbEncrypt(sha256(key), plain);
    if (!sealed) {
        return sealed;
    }
    return base64Encode(*sealed);
}

common::Result<std::string> api2Open(std::string_view key, std::string_view sealed) {
    auto bytes = base64Decode(sealed);
    if (!bytes) {
        return bytes;
    }
    return aes256EcbDecrypt(sha256(key), *bytes);
}

Api3Token api3Token(std::string_view command, std::string_view password, std::string_view salt,
                    std::int64_t ts) {
    // The parts are joined without separators, ts in decimal, so the write must carry this same ts
    // for the miner to reach the same digest. The 8 token characters cover the first 6 digest
    // bytes.
    const auto digest = sha256(std::string(command) + std::string(password) + std::string(salt) +
                               std::to_string(ts));
    return {base64Encode(digest).substr(0, 8), digest};
}

common::Result<std::string> api3SealParam(const Api3Token& token, std::string_view plain) {
    // The digest is already 32 raw bytes and is not hashed again. It ties the sealed parameter to
    // the command and ts of its token.
    auto sealed = aes256EcbEncrypt(token.digest, plain);
    if (!sealed) {
        return sealed;
    }
    return base64Encode(*sealed);
}

}  // namespace whatsminer::crypto
