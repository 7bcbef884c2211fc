#pragma once

// A throw-away certificate authority and server certificates it signs, made in memory for TLS
// tests on loopback.

#include <filesystem>
#include <string>
#include <vector>

namespace transport::testing {

struct ServerCertificate {
    std::string certificatePem;
    std::string keyPem;
};

class TestAuthority {
  public:
    TestAuthority();
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    // A certificate for the given subject alternative names ("IP:127.0.0.1", "DNS:localhost").
    ServerCertificate issue(const std::vector<std::string>& altNames) const;
    // The authority's certificate written to a file in a fresh temporary folder.
    const std::filesystem::path& caFile() const { return caFile_; }

  private:
    struct Keys;
    Keys* keys_;
    std::filesystem::path folder_;
    std::filesystem::path caFile_;
};

}  // namespace transport::testing
