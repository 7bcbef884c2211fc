#include "cmd/cycles.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include "logger/logger.h"

namespace cmd {

std::string listenHost(const database::Config& config) {
    return config.NetworkLocalListing ? "127.0.0.1" : "0.0.0.0";
}

asio::awaitable<void> Cycles::runForever() {
    for (;;) {
        co_await runOnce();
    }
}

asio::awaitable<void> Cycles::runOnce() {
    const auto config = co_await readSettings();
    const auto executor = co_await asio::this_coro::executor;
    CycleContext context(executor);
    // The menu loop runs beside the rest of the cycle and ends when the context is cancelled;
    // the cycle waits for that end, so the next cycle's loop never overlaps this one.
    auto menuDone = std::make_shared<asio::experimental::concurrent_channel<void(
        boost::system::error_code, std::exception_ptr)>>(executor, 1);
    asio::co_spawn(executor, menu_.Run(context, config.Port),
                   [menuDone](std::exception_ptr failure) {
                       menuDone->try_send(boost::system::error_code{}, failure);
                   });
    std::exception_ptr failure;
    try {
        co_await serve(context, config);
    } catch (...) {
        failure = std::current_exception();
        context.cancel();
    }
    const auto [ec, menuFailure] =
        co_await menuDone->async_receive(asio::as_tuple(asio::use_awaitable));
    if (failure || menuFailure) {
        std::rethrow_exception(failure ? failure : menuFailure);
    }
}

asio::awaitable<database::Config> Cycles::readSettings() {
    auto read = [this] { return store_.GetConfig(); };
    const auto config = co_await common::offload(pool_, std::move(read));
    // The migrations always leave a settings row, so a failed read or a missing row means a
    // damaged store. The agent still has to listen somewhere: it falls back to the defaults
    // and reads again at the next cycle.
    if (!config || *config == database::Config{}) {
        logger::error().print("Don't have config");
        co_return database::defaultConfig();
    }
    co_return *config;
}

asio::awaitable<void> Cycles::serve(CycleContext& context, database::Config config) {
    if (seams_.startController) {
        co_await seams_.startController(config);
    }
    logger::info().print("Vetra.Hub controller started");

    const auto host = listenHost(config);
    const auto port = std::to_string(config.Port);
    const auto startPage = "http://" + host + ":" + port + "/add";
    auto open = [&] { return browser_.open(startPage); };
    const auto opened = co_await common::offload(pool_, std::move(open));
    if (!opened) {
        logger::error().print(opened.error());
    }
    if (seams_.startServer) {
        const auto address = host + ":" + port;
        co_await seams_.startServer(address);
    }
    logger::info().format("Running server on host %s, on port %d", host, config.Port);

    co_await restart_.receive();

    if (seams_.closeController) {
        co_await seams_.closeController();
    }
    logger::info().print("Vetra.Hub controller stopped");
    if (seams_.closeServer) {
        co_await seams_.closeServer();
    }
    logger::info().print("Server stopped");
    context.cancel();
}

}  // namespace cmd
