// The reconnection of a device whose driver could not be built, against a simulated miner: the
// routine talks to the stored address before it searches the ARP table, so a miner that was
// down when the agent started is managed again although the table never learns its MAC.

#include <gtest/gtest.h>

#include "support/farmsim_process.h"
#include "support/prerequisite.h"
#include "unit/controller/controller_fixture.h"

namespace controller_test {
namespace {

class ReconnectionTest : public ControllerTest {
  protected:
    void SetUp() override {
        farm_ = std::make_unique<testing_support::FarmsimProcess>(
            std::vector<std::string>{"--count", "1", "--base", "127.0.43.1", "--models",
                                     "Antminer S19j Pro", "--control-port", "0"});
        if (farm_->missing()) {
            VETRA_REQUIRE_PRESENT(farm_->failure());
        }
        ASSERT_TRUE(farm_->started()) << farm_->failure();
    }

    void patchMiner(const std::string& body) {
        ASSERT_EQ(farm_->control("PATCH", "/miners/1", body).status, 200);
    }
    const testing_support::FarmMiner& miner() const { return farm_->miners().at(0); }

    int runningRoutines(std::int64_t id) const {
        const auto context = controller->contextByID(id);
        return context ? context->run().routines->count() : -1;
    }

  private:
    std::unique_ptr<testing_support::FarmsimProcess> farm_;
};

TEST_F(ReconnectionTest, AMinerDownAtStartIsManagedOnceItAnswersAtItsStoredAddress) {
    patchMiner(R"({"fault":"refusing"})");
    appendDevice(20, miner().address, miner().mac);
    startController();
    ASSERT_TRUE(eventually([&] {
        return log.contains("create NewDevice api  error:unknown type device ip:" +
                            miner().address);
    }));
    // Several reconnection periods pass; the ARP table never shows the miner.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(runningRoutines(20), 0);

    patchMiner(R"({"fault":null})");
    ASSERT_TRUE(eventually([&] { return runningRoutines(20) == 5; }));
    EXPECT_TRUE(log.contains("Device with ID 20 with MAC: " + miner().mac + " answers again at " +
                             miner().address));
    // The restart writes its line once the routines it started are running.
    EXPECT_TRUE(eventually([&] {
        return log.contains("Device with ID 20 with MAC: " + miner().mac + " has been restarted");
    }));
    EXPECT_EQ(storedDevice(20).IP, miner().address);
    EXPECT_TRUE(closeAndDrain());
}

}  // namespace
}  // namespace controller_test
