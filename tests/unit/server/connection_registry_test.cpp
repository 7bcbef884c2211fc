// The registry's shutdown against connections that leave from threads of their own, as the
// service's connections do from their loops: once the close has returned, the service destroys
// the registry at once, so no leaving connection may still be inside it. (A leave that woke the
// closer before it was done with the registry is what ThreadSanitizer reports here.)

#include "server/connection_registry.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// `count` connections, each on a thread that leaves the registry once asked to stop.
struct LeavingConnections {
    LeavingConnections(server::ConnectionRegistry& registry, int count) {
        for (int i = 0; i < count; ++i) {
            auto& asked = asked_.emplace_back(std::make_unique<std::promise<void>>());
            auto stopped = asked->get_future().share();
            const auto id =
                registry.admit("127.0.0.1", [&asked = *asked](bool) { asked.set_value(); });
            EXPECT_TRUE(id);
            threads_.emplace_back([&registry, stopped, id = id.value_or(0)] {
                stopped.wait();
                registry.leave(id);
            });
        }
    }

    std::vector<std::unique_ptr<std::promise<void>>> asked_;
    std::vector<std::jthread> threads_;
};

TEST(ConnectionRegistry, NoLeavingConnectionIsStillInsideOnceTheCloseReturns) {
    for (int round = 0; round < 50; ++round) {
        auto registry = std::make_unique<server::ConnectionRegistry>(
            server::ConnectionRegistry::Limits{.perAddress = 8, .total = 8});
        LeavingConnections connections(*registry, 4);
        if (round % 2 == 0) {
            registry->closeAllAndWait();
        } else {
            EXPECT_TRUE(registry->closeAll(std::chrono::steady_clock::now() + 10s));
        }
        EXPECT_EQ(registry->size(), 0u);
        registry.reset();  // what the service does as soon as the close returns
    }
}

}  // namespace
