// Collection scopes: thin readers over the record whose transports fetch each source once
// (read_memo.h).

#include "device/cgminer/cgminer.h"
#include "device/cgminer/reply_values.h"
#include "device/cgminer/transports.h"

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

}  // namespace

// The bindings capture the scope (`this`), whose address never changes: it is neither copied nor
// moved. Each fits in std::function's own storage, so a scope allocates nothing for them; each
// family's state for the scope is one allocation.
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
      family_(record.family_),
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
    for (const auto& [family, state] : record_->familyStates_) {
        familyStates_.emplace_back(family, state->forScope(*this));
    }
}

Task<SharedReply> Cgminer::readApiReply(std::string command, Json parameters) {
    if (!memo_) {
        auto fresh = decodedAnswer(sendApiCommand, std::move(command), std::move(parameters));
        co_return co_await std::move(fresh);
    }
    auto key = commandKey(command, parameters);
    std::vector<std::string> unanswered;
    if (parameters.is_null() && !memo_->answered<SharedReply>(key)) {
        unanswered = co_await readJoined(command);
    }
    const ApiTextSender& send = record_->sendApiCommand;
    auto fetch = [&] { return decodedAnswer(send, command, std::move(parameters)); };
    auto read = rememberedRead<SharedReply>(memo_, std::move(key), fetch);
    auto answer = co_await std::move(read);
    if (!unanswered.empty()) {
        afterUnansweredJoin(unanswered, answer);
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
