/*
 * Packs a minute's samples into a compact binary blob and unpacks them again: a version byte, then
 * the miners and the totals, each list behind its count. Both directions must handle the same
 * fields in the same order and widths, as nothing in the blob names them. The minute's number is
 * not stored; the caller supplies it when decoding.
 */
#include "history/minute_codec.h"

#include <bit>
#include <cstring>

namespace history {
namespace {

constexpr std::uint8_t kVersion = 1;
static_assert(std::endian::native == std::endian::little, "the blob is written as it lies");

template <class T>
void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    // Copied bytewise because values lie unaligned in the blob: the first count starts at offset
    // 1.
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

class Reader {
  public:
    explicit Reader(std::string_view data) : data_(data) {}
    template <class T>
    bool get(T& value) {
        // at_ never passes the end, so this subtraction cannot wrap, whereas adding a large size
        // to at_ could.
        if (data_.size() - at_ < sizeof(T)) {
            return false;
        }
        std::memcpy(&value, data_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return true;
    }
    bool text(std::size_t size, std::string& value) {
        if (data_.size() - at_ < size) {
            return false;
        }
        value.assign(data_.substr(at_, size));
        at_ += size;
        return true;
    }
    bool done() const { return at_ == data_.size(); }

  private:
    std::string_view data_;
    std::size_t at_ = 0;
};

}  // namespace

std::string encodeMinute(const Minute& minute) {
    std::string out;
    // 9 is the version byte and two 4-byte counts; 27 is one miner: 8 + 8 + 4 + 2 + 2 + 2 + 1. A
    // total takes 25 bytes plus its name, so 40 is only an estimate that leaves 15 for the name.
    out.reserve(9 + minute.miners.size() * 27 + minute.totals.size() * 40);
    put(out, kVersion);
    put(out, static_cast<std::uint32_t>(minute.miners.size()));
    for (const auto& miner : minute.miners) {
        put(out, miner.id);
        put(out, miner.lastSeenMs);
        put(out, miner.point.rateHs);
        put(out, miner.point.maxChipC);
        put(out, miner.point.powerW);
        put(out, miner.point.minFanRpm);
        put(out, static_cast<std::uint8_t>(miner.point.state));
    }
    put(out, static_cast<std::uint32_t>(minute.totals.size()));
    for (const auto& total : minute.totals) {
        // The length is stored in one byte, so a longer name is cut to 255 bytes.
        const auto name = std::string_view(total.algorithm).substr(0, 255);
        put(out, static_cast<std::uint8_t>(name.size()));
        out.append(name);
        put(out, total.rateHs);
        put(out, total.powerW);
        put(out, static_cast<std::uint32_t>(total.miners));
        put(out, static_cast<std::uint32_t>(total.hashing));
    }
    return out;
}

std::optional<Minute> decodeMinute(std::int64_t at, std::string_view blob) {
    Reader in(blob);
    std::uint8_t version = 0;
    std::uint32_t count = 0;
    // The count is bounded before the resize: a blob of 270 bytes cannot claim more than 10
    // miners.
    if (!in.get(version) || version != kVersion || !in.get(count) || count > blob.size() / 27) {
        return std::nullopt;
    }
    Minute minute{.minute = at, .miners = {}, .totals = {}};
    minute.miners.resize(count);
    for (auto& miner : minute.miners) {
        std::uint8_t state = 0;
        // 6 is State::Ok, the highest enumerator; a larger byte would name no state.
        if (!in.get(miner.id) || !in.get(miner.lastSeenMs) || !in.get(miner.point.rateHs) ||
            !in.get(miner.point.maxChipC) || !in.get(miner.point.powerW) ||
            !in.get(miner.point.minFanRpm) || !in.get(state) || state > 6) {
            return std::nullopt;
        }
        miner.point.state = static_cast<State>(state);
    }
    if (!in.get(count) || count > blob.size()) {
        return std::nullopt;
    }
    minute.totals.resize(count);
    for (auto& total : minute.totals) {
        std::uint8_t size = 0;
        std::uint32_t miners = 0;
        std::uint32_t hashing = 0;
        if (!in.get(size) || !in.text(size, total.algorithm) || !in.get(total.rateHs) ||
            !in.get(total.powerW) || !in.get(miners) || !in.get(hashing)) {
            return std::nullopt;
        }
        total.miners = static_cast<int>(miners);
        total.hashing = static_cast<int>(hashing);
    }
    // Leftover bytes mean that the layout was misread, so the whole minute is refused.
    if (!in.done()) {
        return std::nullopt;
    }
    return minute;
}

}  // namespace history
