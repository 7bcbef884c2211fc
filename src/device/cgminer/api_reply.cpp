// Miner-API replies into arenas: one parse that counts the shape as it builds, the repair only
// for the replies that need it, and decodeReply for the few the parse cannot read.

#include "device/cgminer/api_reply.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value_stack.hpp>
#include <charconv>

#include "device/cgminer/reply_decode.h"

namespace cgminer {
namespace {

namespace json = boost::json;

// The shape's estimate, as common::checkJsonShape makes it.
constexpr std::size_t kValueBytes = 16;
constexpr std::size_t kAllocationBytes = 64;

// Builds the tree and counts the shape; stops (returns false) once a bound is passed, or at a
// number it cannot read exactly.
struct Builder {
    static constexpr std::size_t max_object_size = json::object::max_size();
    static constexpr std::size_t max_array_size = json::array::max_size();
    static constexpr std::size_t max_key_size = json::string::max_size();
    static constexpr std::size_t max_string_size = json::string::max_size();

    json::value_stack st;
    const common::JsonBounds* bounds = nullptr;
    std::size_t estimateLimit = 0;
    std::size_t elements = 0;
    std::size_t allocations = 0;
    std::size_t depth = 0;
    bool outOfBounds = false;
    bool unreadableNumber = false;

    void start(const common::JsonBounds& limits, std::size_t textBytes, json::storage_ptr arena) {
        bounds = &limits;
        estimateLimit = textBytes * limits.maxBytesFactor + limits.marginBytes;
        elements = allocations = depth = 0;
        outOfBounds = unreadableNumber = false;
        st.reset(std::move(arena));
    }

    bool counted(bool allocates, json::error_code& ec) {
        ++elements;
        allocations += allocates ? 1 : 0;
        if (elements > bounds->maxElements ||
            elements * kValueBytes + allocations * kAllocationBytes > estimateLimit) {
            return stop(outOfBounds, ec);
        }
        return true;
    }
    bool opened(json::error_code& ec) {
        if (++depth > bounds->maxDepth) {
            return stop(outOfBounds, ec);
        }
        return counted(true, ec);
    }
    static bool stop(bool& why, json::error_code& ec) {
        why = true;
        ec = json::error::exception;
        return false;
    }

    // Doubles as the text says, correctly rounded; integers too long for 64 bits as doubles.
    template <class T>
    bool exact(std::string_view text, json::error_code& ec) {
        T value{};
        const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (failed != std::errc{} || end != text.data() + text.size()) {
            if constexpr (!std::is_same_v<T, double>) {
                if (failed == std::errc::result_out_of_range) {
                    return exact<double>(text, ec);
                }
            }
            return stop(unreadableNumber, ec);
        }
        if constexpr (std::is_same_v<T, double>) {
            st.push_double(value);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            st.push_int64(value);
        } else {
            st.push_uint64(value);
        }
        return true;
    }

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }
    bool on_object_begin(json::error_code& ec) { return opened(ec); }
    bool on_object_end(std::size_t n, json::error_code&) {
        --depth;
        st.push_object(n);
        return true;
    }
    bool on_array_begin(json::error_code& ec) { return opened(ec); }
    bool on_array_end(std::size_t n, json::error_code&) {
        --depth;
        st.push_array(n);
        return true;
    }
    bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
        st.push_chars(s);
        return true;
    }
    bool on_key(json::string_view s, std::size_t, json::error_code& ec) {
        st.push_key(s);
        return counted(true, ec);
    }
    bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
        st.push_chars(s);
        return true;
    }
    bool on_string(json::string_view s, std::size_t, json::error_code& ec) {
        st.push_string(s);
        return counted(true, ec);
    }
    bool on_number_part(json::string_view, json::error_code&) { return true; }
    bool on_int64(std::int64_t i, json::string_view s, json::error_code& ec) {
        // Only a text of 19 digits or more can lie outside 64 bits.
        if (s.size() >= 19) {
            return exact<std::int64_t>(s, ec) && counted(false, ec);
        }
        st.push_int64(i);
        return counted(false, ec);
    }
    bool on_uint64(std::uint64_t u, json::string_view s, json::error_code& ec) {
        if (s.size() >= 20) {
            return exact<std::uint64_t>(s, ec) && counted(false, ec);
        }
        st.push_uint64(u);
        return counted(false, ec);
    }
    bool on_double(double, json::string_view s, json::error_code& ec) {
        return exact<double>(s, ec) && counted(false, ec);
    }
    bool on_bool(bool b, json::error_code& ec) {
        st.push_bool(b);
        return counted(false, ec);
    }
    bool on_null(json::error_code& ec) {
        st.push_null();
        return counted(false, ec);
    }
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }
};

json::parse_options parseOptions() {
    json::parse_options options;
    options.max_depth = 2 * kApiReplyBounds.maxDepth;  // the builder's own bound comes first
    return options;
}

// A reply and the arena its tree lives in.
struct Decoded {
    explicit Decoded(std::size_t firstBlock) : arena(firstBlock), root(json::storage_ptr(&arena)) {}
    json::monotonic_resource arena;
    // Of the arena's storage, so that the parse's value moves in instead of being copied.
    ReplyValue root;
};

enum class Outcome { Decoded, OutOfBounds, Unread };

// One parse of `text` into `into`.
Outcome parseInto(std::string_view text, Decoded& into) {
    thread_local json::basic_parser<Builder> parser(parseOptions());
    auto& builder = parser.handler();
    auto bounds = kApiReplyBounds;
    bounds.maxBytes = text.size();
    parser.reset();
    builder.start(bounds, text.size(), json::storage_ptr(&into.arena));
    json::error_code ec;
    const auto used = parser.write_some(false, text.data(), text.size(), ec);
    // The parse ends with the first value; anything but blanks after it is not one reply.
    const bool whole = text.find_first_not_of(" \t\n\r", used) == std::string_view::npos;
    if (ec || !parser.done() || !whole) {
        const bool outOfBounds = builder.outOfBounds;
        builder.st.reset();
        return outOfBounds ? Outcome::OutOfBounds : Outcome::Unread;
    }
    into.root = builder.st.release();
    return Outcome::Decoded;
}

ReplyValue fromJson(const nlohmann::json& value, json::storage_ptr arena) {
    switch (value.type()) {
        case nlohmann::json::value_t::object: {
            json::object object(arena);
            object.reserve(value.size());
            for (const auto& [key, member] : value.items()) {
                object.emplace(key, fromJson(member, arena));
            }
            return object;
        }
        case nlohmann::json::value_t::array: {
            json::array array(arena);
            array.reserve(value.size());
            for (const auto& element : value) {
                array.push_back(fromJson(element, arena));
            }
            return array;
        }
        case nlohmann::json::value_t::string:
            return json::string(value.get_ref<const std::string&>(), arena);
        case nlohmann::json::value_t::boolean:
            return ReplyValue(value.get<bool>(), arena);
        case nlohmann::json::value_t::number_integer:
            return ReplyValue(value.get<std::int64_t>(), arena);
        case nlohmann::json::value_t::number_unsigned:
            return ReplyValue(value.get<std::uint64_t>(), arena);
        case nlohmann::json::value_t::number_float:
            return ReplyValue(value.get<double>(), arena);
        default:
            return ReplyValue(nullptr, arena);
    }
}

SharedReply shared(std::shared_ptr<Decoded> decoded) {
    if (decoded->root.is_null()) {
        decoded->root = json::object(json::storage_ptr(&decoded->arena));
    }
    const auto* root = &decoded->root;
    return SharedReply(std::move(decoded), root);
}

// The arena's first block: the tree of a recorded reply takes two to three times its text.
std::size_t firstBlockFor(std::size_t textBytes) {
    return 3 * textBytes + 1024;
}

}  // namespace

common::Result<SharedReply> decodeApiReply(std::string raw) {
    if (raw.size() > kApiReplyBounds.maxBytes) {
        return common::fail("failed to decode response: reply larger than " +
                            std::to_string(kApiReplyBounds.maxBytes) + " bytes");
    }
    std::string_view text(raw);
    text = text.substr(0, text.find_last_not_of('\0') + 1);
    // NUL bytes and objects written back to back are repaired wherever they stand, in texts too;
    // an invalid byte shows as a text the parse cannot read.
    std::string repaired;
    bool isRepaired = false;
    const auto repair = [&] {
        repaired = repairReply(raw);
        isRepaired = true;
        const bool changed = repaired != text;
        text = repaired;
        return changed;
    };
    if (text.find('\0') != std::string_view::npos || text.find("}{") != std::string_view::npos) {
        repair();
    }
    while (true) {
        auto decoded = std::make_shared<Decoded>(firstBlockFor(text.size()));
        const auto outcome = parseInto(text, *decoded);
        if (outcome == Outcome::Decoded) {
            if (decoded->root.is_object() || decoded->root.is_null()) {
                return shared(std::move(decoded));
            }
            break;  // no object: decodeReply's error text below
        }
        if (outcome == Outcome::OutOfBounds) {
            auto bounds = kApiReplyBounds;
            bounds.maxBytes = text.size();
            if (auto shape = common::checkJsonShape(text, bounds); !shape) {
                return common::fail("failed to decode response: " + shape.error().message);
            }
            break;
        }
        if (isRepaired || !repair()) {
            break;
        }
    }
    // What the parse could not read, decodeReply answers: its error text, or (a byte order
    // mark, say) a value of its own.
    const auto firstBlock = firstBlockFor(raw.size());
    auto fallback = decodeReply(std::move(raw));
    if (!fallback) {
        return std::unexpected(std::move(fallback.error()));
    }
    auto decoded = std::make_shared<Decoded>(firstBlock);
    decoded->root = fromJson(*fallback, json::storage_ptr(&decoded->arena));
    return shared(std::move(decoded));
}

nlohmann::json toJson(const ReplyValue& value) {
    switch (value.kind()) {
        case json::kind::object: {
            auto object = nlohmann::json::object();
            for (const auto& member : value.get_object()) {
                object.emplace(std::string(member.key()), toJson(member.value()));
            }
            return object;
        }
        case json::kind::array: {
            auto array = nlohmann::json::array();
            for (const auto& element : value.get_array()) {
                array.push_back(toJson(element));
            }
            return array;
        }
        case json::kind::string:
            return std::string(value.get_string());
        case json::kind::bool_:
            return value.get_bool();
        case json::kind::int64:
            // The decoder reads a number without a sign as unsigned.
            if (value.get_int64() >= 0) {
                return static_cast<std::uint64_t>(value.get_int64());
            }
            return value.get_int64();
        case json::kind::uint64:
            return value.get_uint64();
        case json::kind::double_:
            return value.get_double();
        case json::kind::null:
            break;
    }
    return nullptr;
}

}  // namespace cgminer
