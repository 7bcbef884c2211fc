#include "cmd/command_side.h"

#include <mutex>

#include "logger/logger.h"

namespace cmd {
namespace {

// Stands in until the transport's command handler joins the build: keeps the reply
// connection and logs what arrives; no command is carried out or answered.
class UnhandledCommands final : public controller::CommandHandler {
  public:
    explicit UnhandledCommands(controller::ControlHandlerSpec spec) : spec_(std::move(spec)) {}
    controller::PublishTarget publishTarget() const override {
        std::lock_guard lock(mutex_);
        return spec_.publish;
    }
    void setPublishTarget(controller::PublishTarget target) override {
        std::lock_guard lock(mutex_);
        spec_.publish = std::move(target);
    }

  private:
    mutable std::mutex mutex_;
    controller::ControlHandlerSpec spec_;
};

}  // namespace

controller::CommandSideFactory commandSide() {
    return [](controller::ControlHandlerSpec spec) {
        return controller::CommandSide{
            .handler = std::make_shared<UnhandledCommands>(std::move(spec)),
            .events = {},
            .subscriptionEvents = {.onPublication =
                                       [](const transport::centrifugo::PublicationEvent&) {
                                           logger::debug().print(
                                               "commands are not handled by this build");
                                       }},
        };
    };
}

}  // namespace cmd
