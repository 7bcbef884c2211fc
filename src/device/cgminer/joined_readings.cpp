// Joined readings: the miner-API readings of a collection that the firmware may take as one
// command, sent together once per scope and each answered with its part of the reply.

#include <algorithm>
#include <ranges>

#include "device/cgminer/cgminer.h"
#include "device/cgminer/reply_values.h"
#include "device/cgminer/transports.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

using interfaces::Task;

// The commands of the table's joined readings, in the table's order.
auto joinedNames(const FunctionTable& table) {
    return std::views::split(table.joinedReadings, '+') | std::views::transform([](auto part) {
               return std::string_view(part.begin(), part.end());
           });
}

bool isJoinedReading(const FunctionTable& table, std::string_view command) {
    return std::ranges::any_of(joinedNames(table),
                               [&](std::string_view name) { return name == command; });
}

constexpr std::string_view kDecodeFailure = "failed to decode response: ";
// The memo's key of a scope's joined try (no command is named so).
constexpr const char* kJoinedTry = "(joined readings)";
// Collections in a row whose joined command went unanswered while one command alone was
// answered, before the record stops joining: one such collection is a busy miner.
constexpr int kJoinedUnansweredRefusal = 3;

// One command's reply in a joined reply: under its name, alone in a list or as the object
// itself; null in any other shape.
const ReplyValue* commandPart(const ReplyValue& reply, const std::string& name) {
    const auto* found = memberOf(reply, name);
    if (found == nullptr) {
        return nullptr;
    }
    if (const auto* list = found->if_array();
        list && list->size() == 1 && list->front().is_object()) {
        return &list->front();
    }
    return found->is_object() ? found : nullptr;
}

// Why a joined reply does not count as the firmware's answer to the joined command.
std::string joinedRefusal(const ReplyValue& reply, const std::string& name) {
    if (const auto* status = firstObjectOf(reply, "STATUS")) {
        if (auto message = textMember(*status, "Msg")) {
            return "answered \"" + *message + "\"";
        }
    }
    return "no reply of \"" + name + "\" in the answer";
}

}  // namespace

Task<SharedReply> decodedAnswer(const Cgminer::ApiTextSender& send, std::string command,
                                Json parameters) {
    auto exchange = send(std::move(command), std::move(parameters));
    auto raw = co_await std::move(exchange);
    if (!raw) {
        co_return std::unexpected(std::move(raw.error()));
    }
    co_return decodeApiReply(std::move(*raw));
}

void Cgminer::refuseJoined(const std::string& why) {
    shared_->joined.store(SharedState::Joined::Refused);
    logger::info().format(
        "%s:%d takes no joined miner-API commands (%s): one command per connection from now on",
        host, port, why);
}

asio::awaitable<std::vector<std::string>> Cgminer::readJoined(std::string command) {
    std::vector<std::string> none;
    // One joined try per scope: after one that failed, the readings go one by one.
    if (!joinsReadings_ || !isJoinedReading(table_, command) ||
        shared_->joined.load() == SharedState::Joined::Refused ||
        memo_->answered<SharedReply>(kJoinedTry)) {
        co_return none;
    }
    std::vector<std::string> missing;
    for (const auto name : joinedNames(table_)) {
        if (!memo_->answered<SharedReply>(std::string(name))) {
            missing.emplace_back(name);
        }
    }
    if (missing.size() < 2) {
        co_return none;
    }
    std::string joined = missing.front();
    for (std::size_t i = 1; i < missing.size(); ++i) {
        joined += '+' + missing[i];
    }
    const ApiTextSender& send = record_->sendApiCommand;
    auto fetch = [&] { return decodedAnswer(send, joined, Json()); };
    auto read = rememberedRead<SharedReply>(memo_, std::string(kJoinedTry), fetch);
    const auto reply = co_await std::move(read);
    if (!reply) {
        if (reply.error().message.starts_with(kDecodeFailure)) {
            refuseJoined(reply.error().message);
            co_return none;
        }
        // No answer: the reading that asked tells, alone, whether the miner is there.
        co_return missing;
    }
    std::vector<const ReplyValue*> parts;
    for (const auto& name : missing) {
        const auto* part = commandPart(**reply, name);
        if (part == nullptr) {
            refuseJoined(joinedRefusal(**reply, name));
            co_return none;
        }
        parts.push_back(part);
    }
    shared_->joined.store(SharedState::Joined::Taken);
    shared_->joinedUnanswered.store(0);
    for (std::size_t i = 0; i < missing.size(); ++i) {
        // Each part points into the joined reply and keeps it alive.
        memo_->offer<SharedReply>(missing[i], SharedReply(*reply, parts[i]));
    }
    co_return none;
}

void Cgminer::afterUnansweredJoin(const std::vector<std::string>& unanswered,
                                  const common::Result<SharedReply>& answer) {
    if (answer) {
        // One command alone got the answer the joined one did not: a busy miner, or a firmware
        // that chokes on joined commands, which it shows by doing so every time.
        if (++shared_->joinedUnanswered >= kJoinedUnansweredRefusal) {
            refuseJoined("no answer to the joined command " +
                         std::to_string(kJoinedUnansweredRefusal) + " times in a row");
        }
        return;
    }
    // Neither got an answer: the miner is away, and the other readings need not ask.
    for (const auto& name : unanswered) {
        memo_->offer<SharedReply>(name, answer);
    }
}

}  // namespace cgminer
