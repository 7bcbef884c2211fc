// Collection scopes: a copy of the record whose transports fetch each source once (read_memo.h).

#include "device/cgminer/cgminer.h"

namespace cgminer {
namespace {

using interfaces::Task;

// Parameters are part of the source: "voltageget" of one chain is not that of another.
std::string commandKey(const std::string& command, const Json& parameters) {
    return parameters.is_null() ? command : command + " " + parameters.dump();
}

Task<Json> rememberedCommand(std::shared_ptr<ReadMemo> memo, const Cgminer::ApiSender* send,
                             std::string command, Json parameters) {
    auto key = commandKey(command, parameters);
    auto fetch = [&] { return (*send)(std::move(command), std::move(parameters)); };
    auto read = rememberedRead<Json>(std::move(memo), std::move(key), fetch);
    co_return co_await std::move(read);
}

// Only a plain GET is a reading; anything else goes to the miner every time.
Task<std::string> rememberedPage(std::shared_ptr<ReadMemo> memo, const Cgminer::WebSender* send,
                                 std::string path, std::string method, Json body) {
    if (method != "GET" || !body.is_null()) {
        auto direct = (*send)(std::move(path), std::move(method), std::move(body));
        co_return co_await std::move(direct);
    }
    auto key = "GET " + path;
    auto fetch = [&] { return (*send)(std::move(path), std::move(method), std::move(body)); };
    auto read = rememberedRead<std::string>(std::move(memo), std::move(key), fetch);
    co_return co_await std::move(read);
}

template <class T, class Reader>
Task<T> rememberedPath(std::shared_ptr<ReadMemo> memo, const Reader* reader, std::string kind,
                       std::string path) {
    auto key = kind + " " + path;
    auto fetch = [&] { return (*reader)(std::move(path)); };
    auto read = rememberedRead<T>(std::move(memo), std::move(key), fetch);
    co_return co_await std::move(read);
}

// Wraps the bindings the scope copied from its record; the wrapped ones still run on the record.
void rememberReads(Cgminer& scope) {
    const auto& memo = scope.memo();
    scope.sendReadCGminerCommand = [memo, send = scope.sendReadCGminerCommand](std::string command,
                                                                               Json parameters) {
        return rememberedCommand(memo, &send, std::move(command), std::move(parameters));
    };
    scope.sendFactoryWriteCommand = [memo, send = scope.sendFactoryWriteCommand](
                                        std::string path, std::string method, Json body) {
        return rememberedPage(memo, &send, std::move(path), std::move(method), std::move(body));
    };
    scope.vnishGetReadQuery = [memo, read = scope.vnishGetReadQuery](std::string path) {
        return rememberedPath<Json>(memo, &read, "vnish object GET", std::move(path));
    };
    scope.vnishGetReadQueryMas = [memo, read = scope.vnishGetReadQueryMas](std::string path) {
        return rememberedPath<Json>(memo, &read, "vnish any GET", std::move(path));
    };
    scope.vnishGetReadLogs = [memo, read = scope.vnishGetReadLogs](std::string path) {
        return rememberedPath<std::string>(memo, &read, "vnish logs GET", std::move(path));
    };
    // A GraphQL query document names its source whole (mutations are writes and pass).
    scope.braiinsQuery = [memo, read = scope.braiinsQuery](std::string document) {
        return rememberedPath<Json>(memo, &read, "graphql POST", std::move(document));
    };
    scope.luxorLogQuery = [memo, read = scope.luxorLogQuery](std::string file) {
        return rememberedPath<std::string>(memo, &read, "luxos log", std::move(file));
    };
}

}  // namespace

std::shared_ptr<Cgminer> Cgminer::scopeWith(std::shared_ptr<ReadMemo> memo) const {
    auto scope = std::make_shared<Cgminer>(*this);
    scope->memo_ = std::move(memo);
    rememberReads(*scope);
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
    return detected ? scopeWith(std::move(detected)) : readScope();
}

}  // namespace cgminer
