#pragma once

// The two transports every family shares.
//
// Miner API: one JSON command per TCP connection to host:port. The connect is bounded by the
// request time-out, and the write and read that follow by a fresh deadline of the same length
// (a slow accept does not eat into the time the miner has to answer). The reply is read to the end
// of the stream, repaired (NUL bytes removed, "}{" -> "},{") and decoded into a table. Errors carry
// the prefixes "failed to dial: ", "failed to marshal command: ", "failed to write command: ",
// "failed to read response: " and "failed to decode response: ".
//
// Web: one digest-authenticated request to http://host + path (port 80), each of its one or two
// exchanges bounded by `webExchangeLimit`; the body comes back whatever the status. The record
// keeps the server's last challenge, so a page after the first costs one exchange.

#include <chrono>
#include <string>

#include "device/cgminer/cgminer.h"
#include "device/cgminer/reply_decode.h"

namespace cgminer {

// The exchange alone: the reply's text as the miner sent it (repair and decoding are the
// caller's).
interfaces::Task<std::string> exchangeApiCommand(std::string host, int port,
                                                 std::chrono::nanoseconds timeout,
                                                 std::string command, Json parameters);

// `send`'s exchange, its reply decoded by decodeApiReply (the collection's form).
interfaces::Task<SharedReply> decodedAnswer(const Cgminer::ApiTextSender& send, std::string command,
                                            Json parameters);

// `send`'s exchange, its reply decoded by decodeReply.
interfaces::Task<Json> decodedCommand(const Cgminer::ApiTextSender& send, std::string command,
                                      Json parameters);

interfaces::Task<Json> sendReadCGminerCommandInternal(std::string host, int port,
                                                      std::chrono::nanoseconds timeout,
                                                      std::string command, Json parameters);

interfaces::Task<std::string> cgminerRequestFactory(Cgminer& miner, std::string path,
                                                    std::string method, Json body);

}  // namespace cgminer
