#pragma once

// The cryptography of the Whatsminer write commands, from the system's libraries: md5-crypt
// from libcrypt (crypt_r), SHA-256, AES-256-ECB and base64 from OpenSSL's EVP interface.
// Byte strings are std::string of raw bytes. Thread-safe; nothing is kept between calls.
//
// API 2 (TCP 4028): get_token answers a time, a salt and a new salt.
//   key  = the hash field of md5-crypt(password, salt)         (openssl passwd -1 -salt SALT PW)
//   sign = the hash field of md5-crypt(key + time, newsalt)
// A command {"cmd":...,"token":sign} travels zero-padded to 16 bytes, AES-256-ECB-encrypted
// under the raw SHA-256 digest of the key and base64-encoded; the reply comes back the same way.
//
// API 3 (TCP 4433): a write carries ts (unix seconds) and
//   token = the first 8 characters of base64(SHA-256(command + password + salt + ts)),
// the salt from get.device.info; the parameters of the pool and password commands travel
// AES-256-ECB-encrypted (zero-padded) under that same raw digest, base64-encoded.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace whatsminer::crypto {

// The hash field (the text after the third "$") of md5-crypt(password, "$1$" + salt + "$").
common::Result<std::string> md5CryptHash(std::string_view password, std::string_view salt);
// The 32 raw bytes of SHA-256(data).
std::string sha256(std::string_view data);
// Base64 without line breaks.
std::string base64Encode(std::string_view bytes);
common::Result<std::string> base64Decode(std::string_view text);
// AES-256-ECB under a 32-byte key; the plain text is zero-padded to a multiple of 16 bytes, and
// decrypting strips the trailing NUL bytes again.
common::Result<std::string> aes256EcbEncrypt(std::string_view key, std::string_view plain);
common::Result<std::string> aes256EcbDecrypt(std::string_view key, std::string_view cipher);

struct Api2Keys {
    std::string key;
    std::string sign;
};
common::Result<Api2Keys> api2Keys(std::string_view password, std::string_view time,
                                  std::string_view salt, std::string_view newsalt);
// The "data" of {"enc":1,"data":...}: `plain` sealed under the key.
common::Result<std::string> api2Seal(std::string_view key, std::string_view plain);
// The plain text of an {"enc":"..."} answer.
common::Result<std::string> api2Open(std::string_view key, std::string_view sealed);

struct Api3Token {
    std::string token;   // 8 characters
    std::string digest;  // the 32 raw bytes, the key of encrypted parameters
};
Api3Token api3Token(std::string_view command, std::string_view password, std::string_view salt,
                    std::int64_t ts);
common::Result<std::string> api3SealParam(const Api3Token& token, std::string_view plain);

}  // namespace whatsminer::crypto
