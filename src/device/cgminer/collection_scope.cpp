// Collection scopes: thin readers over the record whose transports fetch each source once
// (read_memo.h).

#include <algorithm>
#include <ranges>

#include "device/cgminer/cgminer.h"
#include "device/cgminer/reply_values.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

using interfaces::Task;

// Parameters are part of the source: "voltageget" of one chain is not that of another.
std::string commandKey(const std::string& command, const Json& parameters) {
    return parameters.is_null() ? command : command + " " + parameters.dump();
}

Task<SharedJson> sharedAnswer(const Cgminer::ApiSender& send, std::string command,
                              Json parameters) {
    auto exchange = send(std::move(command), std::move(parameters));
    auto reply = co_await std::move(exchange);
    if (!reply) {
        co_return std::unexpected(std::move(reply.error()));
    }
    co_return std::make_shared<const Json>(std::move(*reply));
}

Task<SharedReply> decodedAnswer(const Cgminer::ApiTextSender& send, std::string command,
                                Json parameters) {
    auto exchange = send(std::move(command), std::move(parameters));
    auto raw = co_await std::move(exchange);
    if (!raw) {
        co_return std::unexpected(std::move(raw.error()));
    }
    co_return decodeApiReply(std::move(*raw));
}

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

// For the readings that take the reply as a value of their own.
Task<Json> copiedCommand(Cgminer& scope, std::string command, Json parameters) {
    auto reading = scope.readCGminerCommand(std::move(command), std::move(parameters));
    auto shared = co_await std::move(reading);
    if (!shared) {
        co_return std::unexpected(std::move(shared.error()));
    }
    co_return Json(**shared);
}

// Only a plain GET is a reading; anything else goes to the miner every time.
Task<std::string> rememberedPage(std::shared_ptr<ReadMemo> memo, const Cgminer::WebSender& send,
                                 std::string path, std::string method, Json body) {
    if (method != "GET" || !body.is_null()) {
        auto direct = send(std::move(path), std::move(method), std::move(body));
        co_return co_await std::move(direct);
    }
    auto key = "GET " + path;
    auto fetch = [&] { return send(std::move(path), std::move(method), std::move(body)); };
    auto read = rememberedRead<std::string>(std::move(memo), std::move(key), fetch);
    co_return co_await std::move(read);
}

template <class T, class Reader>
Task<T> rememberedPath(std::shared_ptr<ReadMemo> memo, const Reader& reader, const char* kind,
                       std::string path) {
    auto key = kind + (" " + path);
    auto fetch = [&] { return reader(std::move(path)); };
    auto read = rememberedRead<T>(std::move(memo), std::move(key), fetch);
    co_return co_await std::move(read);
}

// JSON answers of the REST and GraphQL readers, shared in the memo and copied for the reader.
template <class Reader>
Task<Json> rememberedJson(std::shared_ptr<ReadMemo> memo, const Reader& reader, const char* kind,
                          std::string path) {
    auto fetch = [&]() -> Task<SharedJson> {
        auto reading = reader(std::move(path));
        auto answer = co_await std::move(reading);
        if (!answer) {
            co_return std::unexpected(std::move(answer.error()));
        }
        co_return std::make_shared<const Json>(std::move(*answer));
    };
    auto key = kind + (" " + path);
    auto read = rememberedRead<SharedJson>(std::move(memo), std::move(key), fetch);
    auto shared = co_await std::move(read);
    if (!shared) {
        co_return std::unexpected(std::move(shared.error()));
    }
    co_return Json(**shared);
}

}  // namespace

// The bindings capture the scope (`this`) or the record, whose addresses never change: neither
// is copied or moved. Each fits in std::function's own storage, so a scope allocates nothing for
// them.
Cgminer::Cgminer(ScopeKey, const Cgminer& record, std::shared_ptr<ReadMemo> memo)
    : host(record.host),
      port(record.port),
      username(record.username),
      timeoutRequest(record.timeoutRequest),
      timeoutCache(record.timeoutCache),
      executor(record.executor),
      client(record.client),
      webExchangeLimit(record.webExchangeLimit),
      table_(record.table_),
      shared_(record.shared_),
      memo_(std::move(memo)),
      record_(record.record_ != nullptr ? record.record_ : &record),
      recordHold_(record.record_ != nullptr ? record.recordHold_ : record.weak_from_this().lock()) {
    const Cgminer* origin = record_;
    // One exchange as it is: what a scope reads goes through its readings' memo.
    sendApiCommand = [origin](std::string command, Json parameters) {
        return origin->sendApiCommand(std::move(command), std::move(parameters));
    };
    sendReadCGminerCommand = [this](std::string command, Json parameters) {
        return copiedCommand(*this, std::move(command), std::move(parameters));
    };
    sendFactoryWriteCommand = [this](std::string path, std::string method, Json body) {
        return rememberedPage(memo_, record_->sendFactoryWriteCommand, std::move(path),
                              std::move(method), std::move(body));
    };
    vnishGetReadQuery = [this](std::string path) {
        return rememberedJson(memo_, record_->vnishGetReadQuery, "vnish object GET",
                              std::move(path));
    };
    vnishGetReadQueryMas = [this](std::string path) {
        return rememberedJson(memo_, record_->vnishGetReadQueryMas, "vnish any GET",
                              std::move(path));
    };
    vnishGetReadLogs = [this](std::string path) {
        return rememberedPath<std::string>(memo_, record_->vnishGetReadLogs, "vnish logs GET",
                                           std::move(path));
    };
    // A GraphQL query document names its source whole (mutations are writes and pass).
    braiinsQuery = [this](std::string document) {
        return rememberedJson(memo_, record_->braiinsQuery, "graphql POST", std::move(document));
    };
    luxorLogQuery = [this](std::string file) {
        return rememberedPath<std::string>(memo_, record_->luxorLogQuery, "luxos log",
                                           std::move(file));
    };
    // Writes go to the miner every time, through the record's bindings.
    vnishPostWriteQuery = [origin](std::string path, Json body) {
        return origin->vnishPostWriteQuery(std::move(path), std::move(body));
    };
    avalonWriteQuery = [origin](std::string path, std::string method, Json body) {
        return origin->avalonWriteQuery(std::move(path), std::move(method), std::move(body));
    };
    braiinsMutation = [origin](std::string document, nlohmann::ordered_json variables) {
        return origin->braiinsMutation(std::move(document), std::move(variables));
    };
    sendLuxorWritableCommand = [origin](std::string command, Json parameters) {
        return origin->sendLuxorWritableCommand(std::move(command), std::move(parameters));
    };
}

Task<SharedReply> Cgminer::readApiReply(std::string command, Json parameters) {
    if (!memo_) {
        auto fresh = decodedAnswer(sendApiCommand, std::move(command), std::move(parameters));
        co_return co_await std::move(fresh);
    }
    auto key = commandKey(command, parameters);
    std::vector<std::string> unanswered;
    if (joinsReadings_ && parameters.is_null() && isJoinedReading(table_, command) &&
        !memo_->answered<SharedReply>(key)) {
        unanswered = co_await readJoined();
    }
    const ApiTextSender& send = record_->sendApiCommand;
    auto fetch = [&] { return decodedAnswer(send, command, std::move(parameters)); };
    auto read = rememberedRead<SharedReply>(memo_, std::move(key), fetch);
    auto answer = co_await std::move(read);
    if (!unanswered.empty()) {
        if (answer) {
            // One command alone got the answer the joined one did not: a busy miner, or a
            // firmware that chokes on joined commands, which it shows by doing so every time.
            if (++shared_->joinedUnanswered >= kJoinedUnansweredRefusal) {
                refuseJoined("no answer to the joined command " +
                             std::to_string(kJoinedUnansweredRefusal) + " times in a row");
            }
        } else {
            // Neither got an answer: the miner is away, and the other readings need not ask.
            for (const auto& name : unanswered) {
                memo_->offer<SharedReply>(name, answer);
            }
        }
    }
    co_return answer;
}

Task<SharedJson> Cgminer::readCGminerCommand(std::string command, Json parameters) {
    if (!memo_) {
        auto fresh =
            sharedAnswer(sendReadCGminerCommand, std::move(command), std::move(parameters));
        co_return co_await std::move(fresh);
    }
    auto key = commandKey(command, parameters);
    auto reading = readApiReply(std::move(command), std::move(parameters));
    const auto reply = co_await std::move(reading);
    if (!reply) {
        co_return std::unexpected(reply.error());
    }
    co_return memo_->once<SharedJson>(key, [&]() -> common::Result<SharedJson> {
        return std::make_shared<const Json>(toJson(**reply));
    });
}

void Cgminer::refuseJoined(const std::string& why) {
    shared_->joined.store(SharedState::Joined::Refused);
    logger::info().format(
        "%s:%d takes no joined miner-API commands (%s): one command per connection from now on",
        host, port, why);
}

asio::awaitable<std::vector<std::string>> Cgminer::readJoined() {
    std::vector<std::string> none;
    // One joined try per scope: after one that failed, the readings go one by one.
    if (shared_->joined.load() == SharedState::Joined::Refused ||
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

common::Result<SharedJson> Cgminer::webObject(const std::string& path, const std::string& body) {
    const auto parse = [&]() -> common::Result<SharedJson> {
        auto parsed = parseWebObject(body);
        if (!parsed) {
            return std::unexpected(std::move(parsed.error()));
        }
        return std::make_shared<const Json>(std::move(*parsed));
    };
    if (!memo_) {
        return parse();
    }
    return memo_->once<SharedJson>("parsed GET " + path, parse);
}

std::shared_ptr<Cgminer> Cgminer::scopeWith(std::shared_ptr<ReadMemo> memo, bool joins) const {
    auto scope = std::make_shared<Cgminer>(ScopeKey{}, *this, std::move(memo));
    scope->joinsReadings_ = joins && !table_.joinedReadings.empty();
    return scope;
}

std::shared_ptr<Cgminer> Cgminer::readScope() const {
    return scopeWith(std::make_shared<ReadMemo>());
}

void Cgminer::keepDetectionReplies(std::shared_ptr<ReadMemo> replies) {
    std::lock_guard lock(shared_->mutex);
    shared_->detectionReplies = std::move(replies);
}

std::shared_ptr<interfaces::Miner> Cgminer::collectionScope() {
    std::shared_ptr<ReadMemo> detected;
    {
        std::lock_guard lock(shared_->mutex);
        detected = std::move(shared_->detectionReplies);
    }
    return scopeWith(detected ? std::move(detected) : std::make_shared<ReadMemo>(), true);
}

}  // namespace cgminer
