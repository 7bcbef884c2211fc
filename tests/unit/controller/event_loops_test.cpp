// Devices on several event loops: each device's collections, routines and links live on the
// loop it was dealt, so a device keeps publishing while every other loop is held up, and stops
// exactly while its own is. A collection step that needed another loop (a web client, a
// socket, a timer or a routine made there) would stall with that loop.

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>

#include "support/farmsim_process.h"
#include "support/prerequisite.h"
#include "unit/controller/controller_fixture.h"

namespace controller_test {
namespace {

constexpr int kMiners = 6;  // two per loop

class DevicesOnLoops : public ControllerTest {
  protected:
    static void SetUpTestSuite() {
        farm_ = new testing_support::FarmsimProcess(
            {"--count", std::to_string(kMiners), "--base", "127.0.73.2", "--control-port", "0"});
    }
    static void TearDownTestSuite() {
        delete farm_;
        farm_ = nullptr;
    }
    void SetUp() override {
        VETRA_REQUIRE_PRESENT(farm_->missing() ? farm_->failure() : "");
        ASSERT_TRUE(farm_->started()) << farm_->failure();
    }

    // The index of the loop `executor` belongs to.
    std::size_t loopOf(const asio::any_io_executor& executor) {
        for (std::size_t i = 0; i < loops().size(); ++i) {
            if (executor == loops().executor(i)) {
                return i;
            }
        }
        ADD_FAILURE() << "an executor of no loop";
        return loops().size();
    }

    // Publications per device identifier, from the publish clients' tokens.
    std::map<std::int64_t, int> publicationsByDevice() {
        std::map<std::int64_t, int> counts;
        for (const auto& publication : transport->publications()) {
            ++counts[std::stoll(publication.token.substr(std::string("device-token-").size()))];
        }
        return counts;
    }

    static testing_support::FarmsimProcess* farm_;
};

testing_support::FarmsimProcess* DevicesOnLoops::farm_ = nullptr;

// Holds up one loop's thread until released.
class HeldLoop {
  public:
    explicit HeldLoop(asio::io_context& loop) {
        auto released = release_.get_future().share();
        asio::post(loop, [released, this] {
            entered_.set_value();
            released.wait();
        });
        entered_.get_future().wait();
    }
    ~HeldLoop() { release_.set_value(); }

  private:
    std::promise<void> release_;
    std::promise<void> entered_;
};

TEST_F(DevicesOnLoops, EachDeviceRunsOnItsOwnLoopAndNeedsNoOther) {
    const auto& miners = farm_->miners();
    ASSERT_EQ(miners.size(), static_cast<std::size_t>(kMiners));
    for (int i = 0; i < kMiners; ++i) {
        appendDevice(i + 1, miners[i].address, miners[i].mac);
    }
    startController();
    ASSERT_TRUE(eventually([&] { return publicationsByDevice().size() == kMiners; }, 20s))
        << publicationsByDevice().size() << " of " << kMiners << " devices publish";

    // Dealt out in turn: two devices on each of the three loops.
    std::map<std::int64_t, std::size_t> loopOfDevice;
    std::map<std::size_t, std::set<std::int64_t>> devicesOfLoop;
    for (int i = 0; i < kMiners; ++i) {
        const auto context = controller->contextByMac(miners[i].mac);
        ASSERT_TRUE(context);
        const auto loop = loopOf(context->executor());
        loopOfDevice[i + 1] = loop;
        devicesOfLoop[loop].insert(i + 1);
    }
    ASSERT_EQ(devicesOfLoop.size(), loops().size());

    for (std::size_t free = 0; free < loops().size(); ++free) {
        SCOPED_TRACE("only loop " + std::to_string(free) + " runs");
        std::vector<std::unique_ptr<HeldLoop>> held;
        for (std::size_t other = 0; other < loops().size(); ++other) {
            if (other != free) {
                held.push_back(std::make_unique<HeldLoop>(loops().loop(other)));
            }
        }
        // A collection that had begun on a held loop may still end in its publication.
        std::this_thread::sleep_for(300ms);
        const auto before = publicationsByDevice();
        std::this_thread::sleep_for(1s);
        const auto after = publicationsByDevice();
        for (const auto& [id, loop] : loopOfDevice) {
            const int published = after.at(id) - before.at(id);
            if (loop == free) {
                // Ten periods of 100 ms: most of them published.
                EXPECT_GE(published, 4) << "device " << id << " on the running loop";
            } else {
                EXPECT_EQ(published, 0) << "device " << id << " on a held loop";
            }
        }
    }

    for (const auto& publication : transport->publications()) {
        EXPECT_TRUE(publication.onClientLoop);
    }
    for (const auto& made : transport->handlers()) {
        EXPECT_EQ(loopOf(made.loop), loopOfDevice.at(made.spec.DeviceInfo.ID));
    }
    EXPECT_TRUE(closeAndDrain());
}

}  // namespace
}  // namespace controller_test
