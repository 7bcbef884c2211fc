#pragma once

// A service test whose suite shares one fake cloud: started once for the suite (North Farm's
// token, unless the suite starts it with others), reset before each test, and reached through
// the service's cloud seam (`deps.cloud`).

#include <memory>
#include <string>
#include <vector>

#include "cloud_client.h"
#include "service_fixture.h"
#include "support/prerequisite.h"

namespace server_test {

class CloudServiceTest : public ServiceTest {
  protected:
    static void SetUpTestSuite() {
        startCloud({"--token", std::string(kGoodToken) + ":North Farm"});
    }
    static void TearDownTestSuite() { cloudProcess.reset(); }
    // `arguments` are tools/fakecloud's.
    static void startCloud(std::vector<std::string> arguments) {
        cloudProcess = std::make_unique<test_support::FakeCloud>(std::move(arguments));
    }

    // A test of the suite runs only with the cloud (a missing node fails under CI, skips
    // elsewhere); a derived SetUp goes on unless IsSkipped() or HasFatalFailure().
    void SetUp() override {
        ServiceTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        VETRA_REQUIRE_PRESENT(cloudProcess->missing());
        ASSERT_TRUE(cloudProcess->started()) << cloudProcess->failure();
        cloudProcess->control("POST", "/reset");
        cloud = std::make_unique<CloudLink>(loop.executor(), cloudProcess->restUrl());
        deps.cloud = cloud->get();
    }
    void TearDown() override {
        ServiceTest::TearDown();
        cloud.reset();
    }

    static inline std::unique_ptr<test_support::FakeCloud> cloudProcess;
    std::unique_ptr<CloudLink> cloud;
};

}  // namespace server_test
