#pragma once

// A farm of simulated miners (tools/farmsim) for one test suite, driven through its control API
// (tools/farmsim/README.md): a miner's state, changes to it and the requests it received. The
// family farms of the driver tests build on it.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/farmsim_process.h"
#include "support/prerequisite.h"

namespace test_support {

class SimulatedFarm {
  public:
    using Json = nlohmann::json;

    // `arguments` follow "node tools/farmsim" (a control port is added); `miners` are the specs
    // then added one by one ({"address", "model", "family", ...}).
    explicit SimulatedFarm(std::vector<std::string> arguments,
                           const std::vector<Json>& miners = {});

    // The reason the farm cannot be used, or empty.
    std::string failure() const;
    // Node or tools/farmsim is not there at all (support/prerequisite.h).
    bool missing() const { return process_.missing(); }
    bool started() const { return process_.started(); }
    const std::vector<testing_support::FarmMiner>& miners() const { return process_.miners(); }

    // One control request as it was answered (status 0: no answer).
    testing_support::ControlAnswer answer(const std::string& method, const std::string& path,
                                          const Json& body = nullptr) const;
    // Its answer as a document: null when empty, {"error": ...} when no answer came, a
    // discarded value when it is not JSON.
    Json control(const std::string& method, const std::string& path,
                 const Json& body = nullptr) const;

    Json state(const std::string& address) const { return control("GET", "/miners/" + address); }
    Json patch(const std::string& address, const Json& changes) const {
        return control("PATCH", "/miners/" + address, changes);
    }
    // The requests after sequence number `since` (0: all kept), oldest first.
    Json requests(const std::string& address, long since = 0) const;
    void clearRequests(const std::string& address) const {
        control("DELETE", "/miners/" + address + "/requests");
    }
    // The sequence number of the last request kept, 0 for none.
    long lastRequest(const std::string& address) const;

  private:
    testing_support::FarmsimProcess process_;
    std::string failure_;
};

// A test suite over a farm of its own, made in the suite's SetUpTestSuite into `farm_`; every
// test needs it started (a missing node or farm fails under CI, see prerequisite.h).
template <class Farm>
class FarmSuite : public ::testing::Test {
  protected:
    static void TearDownTestSuite() { farm_.reset(); }
    void SetUp() override {
        ASSERT_NE(farm_, nullptr) << "the suite made no farm";
        VETRA_REQUIRE_PRESENT(farm_->missing() ? farm_->failure() : std::string());
        ASSERT_TRUE(farm_->started()) << farm_->failure();
        ASSERT_EQ(farm_->failure(), "");
    }

    static inline std::unique_ptr<Farm> farm_;
};

}  // namespace test_support
