// The write cryptography against values computed by hand with the openssl command line, none of
// them with this code:
//
//   KEY=$(openssl passwd -1 -salt BQ5hoXV9 admin1 | cut -d'$' -f4)
//   SIGN=$(openssl passwd -1 -salt 6Hp2bEi4 "${KEY}4823" | cut -d'$' -f4)
//   AES=$(printf %s "$KEY" | openssl dgst -sha256 -hex | sed 's/.*= //')
//   PLAIN='{"cmd":"set_led","param":"auto","token":"'$SIGN'"}'
//   { printf %s "$PLAIN"; head -c $(( (16 - ${#PLAIN} % 16) % 16 )) /dev/zero; } |
//       openssl enc -aes-256-ecb -K $AES -nopad | base64 -w0
//
//   printf %s "set.system.rebootwm_Super7uhCiDyVj1773869570" |
//       openssl dgst -sha256 -binary | base64 | cut -c1-8
//   H3=$(printf %s "set.miner.poolswm_Super7uhCiDyVj1773869570" | openssl dgst -sha256 -hex |
//        sed 's/.*= //')
//   P3='[{"passwd":"x","pool":"stratum+tcp://pool.example:3333","worker":"w1"}]'
//   { printf %s "$P3"; head -c $(( (16 - ${#P3} % 16) % 16 )) /dev/zero; } |
//       openssl enc -aes-256-ecb -K $H3 -nopad | base64 -w0

#include "device/whatsminer/whatsminer_crypto.h"

#include <gtest/gtest.h>

namespace {

using namespace whatsminer::crypto;

constexpr char kKey[] = "8EUeEz1eyayNbv0LBtOul0";
constexpr char kSign[] = "OAlc7OrXYEVbfxz6fJr1d0";
constexpr char kPlain[] = R"({"cmd":"set_led","param":"auto","token":"OAlc7OrXYEVbfxz6fJr1d0"})";
constexpr char kSealed[] =
    "pYmdGRtaxvtatdupHwdEOJRAfSeKYOc7BPKqw0bDgsbUqXBrwMh/lXN7wsksX8PyW5KhW9aYPwwt7NEx29pwLfRRfOPRr"
    "AJZlCKmW8Nvs7U=";

TEST(Api2Crypto, KeySignAndCiphertextOfOneWrite) {
    const auto keys = api2Keys("admin1", "4823", "BQ5hoXV9", "6Hp2bEi4");
    ASSERT_TRUE(keys) << keys.error().message;
    EXPECT_EQ(keys->key, kKey);
    EXPECT_EQ(keys->sign, kSign);
    EXPECT_EQ(api2Seal(kKey, kPlain), kSealed);
    EXPECT_EQ(api2Open(kKey, kSealed), kPlain);  // the zero padding is stripped again
}

TEST(Api2Crypto, AWrongKeyOrBrokenTextNeverOpensTheAnswer) {
    const auto wrong = api2Open("another", kSealed);
    EXPECT_TRUE(!wrong || *wrong != kPlain);
    EXPECT_EQ(api2Open(kKey, "not base64!").error().message,
              "base64 text of a length that is not a multiple of 4");
    EXPECT_EQ(api2Open(kKey, "QUJD").error().message,
              "AES-256-ECB input is not a whole number of blocks");
    EXPECT_EQ(md5CryptHash(std::string("pw\0x", 4), "salt").error().message,
              "md5-crypt: the password or salt holds a NUL byte");
}

TEST(Api3Crypto, TokenForAFixedTimeAndSalt) {
    const auto token = api3Token("set.system.reboot", "wm_Super7", "uhCiDyVj", 1773869570);
    EXPECT_EQ(token.token, "d9wN36bw");
    EXPECT_EQ(base64Encode(token.digest), "d9wN36bwhcMKSbu1787cqfx+7wvck3ynLqSLpo6IcN8=");
}

TEST(Api3Crypto, TheEncryptedPoolParameter) {
    const auto token = api3Token("set.miner.pools", "wm_Super7", "uhCiDyVj", 1773869570);
    EXPECT_EQ(token.token, "KLLXjZK3");
    EXPECT_EQ(
        api3SealParam(token,
                      R"([{"passwd":"x","pool":"stratum+tcp://pool.example:3333","worker":"w1"}])"),
        "Gu34e+56qE/9qQnZWC4jvzwAm985S/"
        "LEJshbPq85uh+N7zb6IWyFzXDowMpwQ9TCWk3sGN5Zm1sIyFdXlZS3WcIurB3"
        "NX+jAo9sk6kACASk=");
}

TEST(Base64, RoundTripsEveryLengthWithoutLineBreaks) {
    std::string bytes;
    for (int length = 0; length < 70; ++length) {
        const auto text = base64Encode(bytes);
        EXPECT_EQ(text.find('\n'), std::string::npos);
        EXPECT_EQ(base64Decode(text), bytes) << length;
        bytes += static_cast<char>(length * 37);
    }
}

}  // namespace
