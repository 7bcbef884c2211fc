#include "device/payload.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

namespace device {
namespace {

// Writes the payload straight into one string, member by member, in the bytes a dump of the
// equivalent ordered JSON document gives (compact, not ASCII-only, bytes that are not UTF-8
// replaced): building that document first cost a tree of allocations per collection.
class PayloadWriter {
  public:
    explicit PayloadWriter(std::string& out) : out_(out) {}

    // The first number that is not finite, in document order; nothing more is written after it.
    const std::optional<std::string>& nonFinite() const { return nonFinite_; }

    void key(std::string_view name, bool first = false) {
        if (!first) {
            out_ += ',';
        }
        out_ += '"';
        out_ += name;  // the payload's own keys need no escaping
        out_ += "\":";
    }

    void text(std::string_view value) {
        if (!isAscii(value)) {
            // UTF-8 checks and the replacement of bytes that are not UTF-8 are the library's.
            out_ += nlohmann::ordered_json(std::string(value))
                        .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
            return;
        }
        out_ += '"';
        std::size_t plain = 0;  // start of the run not yet copied
        for (std::size_t at = 0; at < value.size(); ++at) {
            const auto byte = static_cast<unsigned char>(value[at]);
            if (byte >= 0x20 && byte != '"' && byte != '\\') {
                continue;
            }
            out_.append(value.substr(plain, at - plain));
            appendEscape(byte);
            plain = at + 1;
        }
        out_.append(value.substr(plain));
        out_ += '"';
    }

    void integer(std::int64_t value) {
        char buffer[24];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        out_.append(buffer, end);
    }

    void boolean(bool value) { out_ += value ? "true" : "false"; }

    // A board's float as the records write it (`interfaces::float32Json`).
    void float32(float value) {
        const auto number = interfaces::float32Json(value);
        if (number.is_number_integer()) {
            integer(number.get<std::int64_t>());
            return;
        }
        real(number.get<double>());
    }

    void real(double value) {
        if (!checkFinite(value)) {
            return;
        }
        char buffer[64];
        // The JSON library's own shortest round-trip form, as its dump writes doubles.
        const auto end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
        out_.append(buffer, end);
    }

    // A dynamic table, written as the library dumps it, after the same check for numbers
    // that are not finite.
    void table(const nlohmann::json& value) {
        if (const auto bad = firstNonFinite(value)) {
            if (!nonFinite_) {
                nonFinite_ = bad;
            }
            return;
        }
        out_ += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    void null() { out_ += "null"; }

    template <class Range, class WriteOne>
    void array(const Range& values, WriteOne writeOne) {
        out_ += '[';
        bool first = true;
        for (const auto& value : values) {
            if (!std::exchange(first, false)) {
                out_ += ',';
            }
            writeOne(value);
        }
        out_ += ']';
    }

    // An absent list is null, an empty one [].
    template <class T, class WriteOne>
    void list(const std::optional<T>& values, WriteOne writeOne) {
        if (values) {
            array(*values, writeOne);
        } else {
            null();
        }
    }

    void chipTable(const std::optional<interfaces::ChipTable>& table) {
        list(table, [this](const std::vector<std::int64_t>& row) {
            array(row, [this](std::int64_t value) { integer(value); });
        });
    }

    std::string& out() { return out_; }

  private:
    static bool isAscii(std::string_view value) {
        for (const char c : value) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                return false;
            }
        }
        return true;
    }

    // The escapes the library's dump writes: the short forms, else \u00XX in lower case.
    void appendEscape(unsigned char byte) {
        switch (byte) {
            case '"':
                out_ += "\\\"";
                return;
            case '\\':
                out_ += "\\\\";
                return;
            case '\b':
                out_ += "\\b";
                return;
            case '\f':
                out_ += "\\f";
                return;
            case '\n':
                out_ += "\\n";
                return;
            case '\r':
                out_ += "\\r";
                return;
            case '\t':
                out_ += "\\t";
                return;
            default:
                break;
        }
        static constexpr char kHex[] = "0123456789abcdef";
        out_ += "\\u00";
        out_ += kHex[byte >> 4];
        out_ += kHex[byte & 0xF];
    }

    static std::optional<std::string> describeNonFinite(double number) {
        if (std::isnan(number)) {
            return "NaN";
        }
        if (std::isinf(number)) {
            return number > 0 ? "+Inf" : "-Inf";
        }
        return std::nullopt;
    }

    bool checkFinite(double value) {
        if (!nonFinite_) {
            nonFinite_ = describeNonFinite(value);
        }
        return !nonFinite_;
    }

    static std::optional<std::string> firstNonFinite(const nlohmann::json& value) {
        if (value.is_number_float()) {
            return describeNonFinite(value.get<double>());
        }
        if (value.is_structured()) {
            for (const auto& element : value) {
                if (auto found = firstNonFinite(element)) {
                    return found;
                }
            }
        }
        return std::nullopt;
    }

    std::string& out_;
    std::optional<std::string> nonFinite_;
};

}  // namespace

common::Result<std::string> encodePayload(const DeviceState& state) {
    std::string out;
    out.reserve(1024 + state.KernelLog.size() + state.SysLog.size());
    PayloadWriter w(out);
    out += '{';
    w.key("id", true);
    w.integer(state.ID);
    w.key("ip");
    w.text(state.IP);
    w.key("mac");
    w.text(state.Mac);
    w.key("firmwareVersion");
    w.text(state.FirmwareVersion);
    w.key("workerVersion");
    w.text(state.WorkerVersion);
    w.key("pools");
    w.list(state.Pools, [&w](const interfaces::Pool& p) {
        w.out() += '{';
        w.key("accepted", true);
        w.integer(p.Accepted);
        w.key("acceptedDiff");
        w.text(p.AcceptedDiff);
        w.key("priority");
        w.integer(p.Priority);
        w.key("rejected");
        w.integer(p.Rejected);
        w.key("rejectedDiff");
        w.text(p.RejectedDiff);
        w.key("diff");
        w.text(p.Diff);
        w.key("status");
        w.text(p.Status);
        w.key("stratumURL");
        w.text(p.StratumURL);
        w.key("url");
        w.text(p.URL);
        w.key("user");
        w.text(p.User);
        w.out() += '}';
    });
    w.key("chains");
    w.list(state.Chains, [&w](const interfaces::Chain& c) {
        w.out() += '{';
        w.key("index", true);
        w.integer(c.Index);
        w.key("rate");
        w.float32(c.Rate);
        w.key("voltage");
        w.float32(c.Voltage);
        w.key("freq");
        w.float32(c.Freq);
        w.key("consumption");
        w.float32(c.Consumption);
        w.key("HWErrors");
        w.integer(c.HWErrors);
        w.key("tempBoard");
        w.integer(c.TempBoard);
        w.key("tempChip");
        w.integer(c.TempChip);
        w.out() += '}';
    });
    w.key("chips");
    w.chipTable(state.Chips);
    w.key("chipsTemp");
    w.chipTable(state.ChipsTemp);
    w.key("errors");
    w.list(state.ErrorCodes, [&w](const std::string& code) { w.text(code); });
    w.key("fans");
    w.list(state.Fans, [&w](std::int64_t rpm) { w.integer(rpm); });
    w.key("psu");
    w.table(state.PSUInfo);
    w.key("networkConfig");
    if (state.NetworkConfig) {
        const auto& n = *state.NetworkConfig;
        out += '{';
        w.key("hostname", true);
        w.text(n.Hostname);
        w.key("dhcp");
        w.boolean(n.DHCP);
        w.key("ipaddress");
        w.text(n.Ipaddress);
        w.key("netmask");
        w.text(n.Netmask);
        w.key("gateway");
        w.text(n.Gateway);
        w.key("dnsservers");
        w.text(n.DNSServers);
        out += '}';
    } else {
        w.null();
    }
    w.key("minerConfig");
    w.table(state.MinerConfig);
    w.key("kernelLog");
    w.text(state.KernelLog);
    w.key("sysLog");
    w.text(state.SysLog);
    w.key("uptime");
    w.text(state.Uptime);
    out += '}';
    if (w.nonFinite()) {
        return common::fail("json: unsupported value: " + *w.nonFinite());
    }
    return out;
}

}  // namespace device
