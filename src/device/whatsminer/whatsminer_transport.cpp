/*
 * Carries one request and its answer over a fresh TCP connection to a miner. The public functions
 * wrap the request in a callback and hand it to onStrand, which dials, runs the callback and
 * closes the socket, putting the dial and the conversation each under withinLimit. Within the
 * conversation, converse sends the bytes and picks the reply reader, and download reads raw data
 * behind a framed reply. The steps share one Link, whose stage must be kept current because error
 * texts, including the time-out's, are worded from it.
 */
#include "device/whatsminer/whatsminer_transport.h"

#include <array>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "device/whatsminer/whatsminer_decoders.h"

namespace whatsminer {
namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
template <class T>
using Awaitable = asio::awaitable<common::Result<T>>;
using interfaces::Task;

enum class Stage { Dial, Write, Read };

struct Link {
    std::string address;  // host:port as dialled
    tcp::socket socket;
    Stage stage = Stage::Dial;
    // Bytes read so far, heartbeat headers included; while it is zero, a close can still count as
    // a drop.
    std::size_t received = 0;
};

std::string failureText(const Link& link, const std::string& cause) {
    switch (link.stage) {
        case Stage::Dial:
            return "failed to dial: dial tcp " + link.address + ": " + cause;
        case Stage::Write:
            return "failed to write command: write tcp " + link.address + ": " + cause;
        case Stage::Read:
            break;
    }
    return "failed to read response: read tcp " + link.address + ": " + cause;
}

Awaitable<void> dial(Link& link, std::string host, int port) {
    boost::system::error_code ec;
    // A literal IP address parses here and needs no lookup; a parse error only means that the host
    // is a name, so it goes to the resolver.
    const auto address = asio::ip::make_address(host, ec);
    tcp::resolver::results_type endpoints;
    if (ec) {
        tcp::resolver resolver(link.socket.get_executor());
        std::tie(ec, endpoints) = co_await resolver.async_resolve(
            host, std::to_string(port), asio::as_tuple(asio::use_awaitable));
        if (ec) {
            co_return common::fail(failureText(link, ec.message()));
        }
    } else {
        endpoints = tcp::resolver::results_type::create(
            tcp::endpoint(address, static_cast<unsigned short>(port)), host, "");
    }
    std::tie(ec, std::ignore) =
        co_await asio::async_connect(link.socket, endpoints, asio::as_tuple(asio::use_awaitable));
    if (ec) {
        co_return common::fail(failureText(link, "connect: " + ec.message()));
    }
    co_return common::ok();
}

// A close or reset before the first byte of the answer: the miner went away after the request.
bool droppedBeforeAnswer(const Link& link, const boost::system::error_code& ec) {
    // Once a byte has been counted, the same errors no longer mean a drop: readToEnd takes a close
    // as the normal end of the reply and a reset as a failure.
    return link.received == 0 &&
           (ec == asio::error::eof || ec == asio::error::connection_reset ||
            ec == asio::error::connection_aborted || ec == asio::error::broken_pipe);
}

Awaitable<void> send(Link& link, const std::string& bytes) {
    link.stage = Stage::Write;
    auto [ec, written] = co_await asio::async_write(link.socket, asio::buffer(bytes),
                                                    asio::as_tuple(asio::use_awaitable));
    (void)written;
    if (ec) {
        co_return common::fail(failureText(link, ec.message()));
    }
    link.stage = Stage::Read;
    co_return common::ok();
}

// API 2: the reply up to the close, or up to a NUL byte (the firmware's terminator).
Awaitable<Answer> readToEnd(Link& link) {
    Answer answer;
    std::array<char, 16384> chunk{};
    while (true) {
        auto [ec, got] = co_await link.socket.async_read_some(asio::buffer(chunk),
                                                              asio::as_tuple(asio::use_awaitable));
        const std::string_view piece(chunk.data(), got);
        const auto nul = piece.find('\0');
        // Without a NUL, nul is npos and substr takes the whole piece. A reply of just a NUL gives
        // empty bytes but is not marked dropped, since received is then 1.
        answer.bytes.append(piece.substr(0, nul));
        link.received += got;
        if (nul != std::string_view::npos) {
            break;
        }
        if (ec) {
            if (droppedBeforeAnswer(link, ec)) {
                answer.dropped = true;
                break;
            }
            if (ec == asio::error::eof) {
                break;
            }
            co_return common::fail(failureText(link, ec.message()));
        }
        if (answer.bytes.size() > kMaxReplyBytes) {
            co_return common::fail(failureText(
                link, "reply larger than " + std::to_string(kMaxReplyBytes) + " bytes"));
        }
    }
    co_return answer;
}

// Exactly `size` bytes, appended to `into`.
Awaitable<void> readExactly(Link& link, std::size_t size, std::string& into) {
    const auto start = into.size();
    // Grown first so that the read lands directly in the string, and cut back after a failure to
    // what really came. Callers must check size against their limit beforehand, because this
    // allocates whatever it is told.
    into.resize(start + size);
    auto [ec, got] = co_await asio::async_read(link.socket, asio::buffer(into.data() + start, size),
                                               asio::as_tuple(asio::use_awaitable));
    link.received += got;
    if (ec) {
        into.resize(start + got);
        co_return common::fail(
            failureText(link, ec == asio::error::eof
                                  ? "the miner closed the connection in the middle of its answer"
                                  : ec.message()));
    }
    co_return common::ok();
}

// API 3: one frame, heartbeats skipped.
Awaitable<Answer> readFrame(Link& link) {
    Answer answer;
    while (true) {
        std::array<unsigned char, 4> header{};
        auto [ec, got] = co_await asio::async_read(link.socket, asio::buffer(header),
                                                   asio::as_tuple(asio::use_awaitable));
        if (ec) {
            // A header cut short is not added to received, so got tells a clean drop from a close
            // after one to three bytes. After a heartbeat received is at least 4, and a close then
            // is a failure, not a drop.
            if (droppedBeforeAnswer(link, ec) && got == 0) {
                answer.dropped = true;
                co_return answer;
            }
            co_return common::fail(failureText(link, ec.message()));
        }
        link.received += got;
        // Header bytes 2C 01 00 00 give 44 + 256 = 300. The top byte is widened before its shift
        // because from 128 up the result would not fit in an int.
        const std::size_t size = header[0] | (header[1] << 8) | (header[2] << 16) |
                                 (static_cast<std::size_t>(header[3]) << 24);
        if (size == 0) {
            continue;
        }
        if (size > kMaxReplyBytes) {
            co_return common::fail(failureText(
                link, "reply larger than " + std::to_string(kMaxReplyBytes) + " bytes"));
        }
        if (auto read = co_await readExactly(link, size, answer.bytes); !read) {
            co_return std::unexpected(read.error());
        }
        co_return answer;
    }
}

std::string framed(const std::string& json) {
    const auto size = static_cast<std::uint32_t>(json.size());
    std::string frame;
    frame.reserve(json.size() + 4);
    // Lowest byte first, whatever the host's own order: a size of 300 becomes 2C 01 00 00, the
    // form readFrame takes apart.
    for (int shift = 0; shift < 32; shift += 8) {
        frame += static_cast<char>((size >> shift) & 0xFF);
    }
    return frame + json;
}

// Runs one step against a deadline of its own; a step still running when it passes is
// cancelled and fails with "i/o timeout" at the stage it reached.
template <class T>
Awaitable<T> withinLimit(Link& link, std::chrono::nanoseconds limit, Awaitable<T> step) {
    asio::steady_timer deadline(link.socket.get_executor(), limit);
    // The operator takes the first operand to finish without an exception, cancels the other and
    // waits for it to wind down, so the step no longer uses link afterwards. Steps report errors
    // as values, not exceptions, so a failed step also ends the race at once instead of waiting
    // for the timer. Index 1 is the timer.
    auto outcome = co_await (std::move(step) || deadline.async_wait(asio::use_awaitable));
    if (outcome.index() == 1) {
        co_return common::fail(failureText(link, "i/o timeout"));
    }
    co_return std::move(std::get<0>(outcome));
}

Awaitable<Answer> converse(Link& link, std::string bytes, bool frames) {
    if (auto sent = co_await send(link, bytes); !sent) {
        co_return std::unexpected(sent.error());
    }
    // Named: g++ 12 mishandles temporaries in co_await expressions.
    auto reading = frames ? readFrame(link) : readToEnd(link);
    co_return co_await std::move(reading);
}

Awaitable<Download> download(Link& link, std::string bytes, DownloadSize sizeOf) {
    auto answer = co_await converse(link, std::move(bytes), true);
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    // A plain exchange leaves a drop for its caller to judge; a download has nothing to deliver
    // without an answer, so it fails.
    if (answer->dropped) {
        co_return common::fail(
            failureText(link, "the miner closed the connection without an answer"));
    }
    Download result{std::move(answer->bytes), {}};
    auto size = sizeOf(result.answer);
    if (!size) {
        co_return std::unexpected(size.error());
    }
    if (*size > kMaxLogArchiveBytes) {
        co_return common::fail("log archive larger than " + std::to_string(kMaxLogArchiveBytes) +
                               " bytes");
    }
    if (auto read = co_await readExactly(link, *size, result.data); !read) {
        co_return std::unexpected(read.error());
    }
    co_return result;
}

template <class T, class Talk>
Awaitable<T> onStrand(Endpoint endpoint, Talk talk) {
    auto executor = co_await asio::this_coro::executor;
    // withinLimit runs a step and its timer side by side; the strand keeps their handlers from
    // running at the same time when the executor has several threads.
    auto strand = asio::make_strand(executor);
    // Captures nothing: the endpoint and the callback are parameters, so the coroutine's own frame
    // keeps them until the socket is closed.
    auto run = [](Endpoint endpoint, Talk talk) -> Awaitable<T> {
        auto executor = co_await asio::this_coro::executor;
        Link link{endpoint.host + ":" + std::to_string(endpoint.port), tcp::socket(executor)};
        auto connecting = dial(link, endpoint.host, endpoint.port);
        auto connected = co_await withinLimit(link, endpoint.timeout, std::move(connecting));
        common::Result<T> result = std::unexpected(common::Error{});
        if (connected) {
            auto talking = talk(link);
            // With a time-out of 5 seconds the whole exchange can thus take about 10, 5 for the
            // dial and 5 for the talk.
            result = co_await withinLimit(link, endpoint.timeout, std::move(talking));
        } else {
            result = std::unexpected(connected.error());
        }
        // Taking an error code keeps a failing close from throwing and losing the result.
        boost::system::error_code ignored;
        link.socket.close(ignored);
        co_return result;
    };
    auto work = run(std::move(endpoint), std::move(talk));
    co_return co_await asio::co_spawn(strand, std::move(work), asio::use_awaitable);
}

}  // namespace

Task<Answer> api2Exchange(Endpoint endpoint, std::string request) {
    // The request is moved out by the call, so the callback works for a single call, which is what
    // onStrand makes.
    auto talk = [request = std::move(request)](Link& link) mutable {
        return converse(link, std::move(request), false);
    };
    co_return co_await onStrand<Answer>(std::move(endpoint), std::move(talk));
}

Task<Answer> api3Exchange(Endpoint endpoint, std::string request) {
    auto talk = [request = framed(request)](Link& link) mutable {
        return converse(link, std::move(request), true);
    };
    co_return co_await onStrand<Answer>(std::move(endpoint), std::move(talk));
}

Task<Download> api3Download(Endpoint endpoint, std::string request, DownloadSize sizeOf) {
    auto talk = [request = framed(request), sizeOf = std::move(sizeOf)](Link& link) mutable {
        return download(link, std::move(request), std::move(sizeOf));
    };
    co_return co_await onStrand<Download>(std::move(endpoint), std::move(talk));
}

}  // namespace whatsminer
