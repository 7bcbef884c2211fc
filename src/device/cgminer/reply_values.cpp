#include "device/cgminer/reply_values.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/go_format.h"
#include "device/cgminer/reply_decode.h"

namespace cgminer {
namespace {

template <class T>
T clampTruncate(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr auto low = static_cast<double>(std::numeric_limits<T>::min());
    constexpr auto high = static_cast<double>(std::numeric_limits<T>::max());
    if (value <= low) {
        return std::numeric_limits<T>::min();
    }
    if (value >= high) {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(value);
}

}  // namespace

std::optional<std::string> textMember(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

std::optional<double> numberMember(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
        return std::nullopt;
    }
    return found->get<double>();
}

std::optional<std::string> textOrNumberMember(const Json& object, std::string_view key) {
    if (auto text = textMember(object, key)) {
        return text;
    }
    if (auto number = numberMember(object, key)) {
        return formatF(*number);
    }
    return std::nullopt;
}

const Json* firstObjectOf(const Json& reply, std::string_view key) {
    if (!reply.is_object()) {
        return nullptr;
    }
    const auto list = reply.find(key);
    if (list == reply.end() || !list->is_array() || list->empty() || !list->front().is_object()) {
        return nullptr;
    }
    return &list->front();
}

const ReplyValue* memberOf(const ReplyValue& object, std::string_view key) {
    const auto* members = object.if_object();
    return members != nullptr ? members->if_contains(key) : nullptr;
}

std::optional<std::string> textMember(const ReplyValue& object, std::string_view key) {
    const auto* member = memberOf(object, key);
    if (member == nullptr || !member->is_string()) {
        return std::nullopt;
    }
    return std::string(member->get_string());
}

std::optional<double> numberMember(const ReplyValue& object, std::string_view key) {
    const auto* member = memberOf(object, key);
    if (member == nullptr || !member->is_number()) {
        return std::nullopt;
    }
    return member->to_number<double>();
}

std::optional<std::string> textOrNumberMember(const ReplyValue& object, std::string_view key) {
    const auto* member = memberOf(object, key);
    if (member == nullptr) {
        return std::nullopt;
    }
    if (member->is_string()) {
        return std::string(member->get_string());
    }
    if (member->is_number()) {
        return formatF(member->to_number<double>());
    }
    return std::nullopt;
}

const ReplyValue* firstObjectOf(const ReplyValue& reply, std::string_view key) {
    const auto* list = memberOf(reply, key);
    if (list == nullptr || !list->is_array() || list->get_array().empty() ||
        !list->get_array().front().is_object()) {
        return nullptr;
    }
    return &list->get_array().front();
}

std::string formatF(double value) {
    return common::Sprintf("%f", value);
}

common::Result<double> parseFloat(std::string_view text) {
    const auto invalid = [&](std::string_view why) {
        return common::fail("strconv.ParseFloat: parsing \"" + std::string(text) +
                            "\": " + std::string(why));
    };
    std::string_view digits = text;
    if (digits.starts_with('+') && digits.size() > 1 && digits[1] != '-' && digits[1] != '+') {
        digits.remove_prefix(1);
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || end != digits.data() + digits.size() ||
        ec == std::errc::invalid_argument) {
        return invalid("invalid syntax");
    }
    if (ec == std::errc::result_out_of_range) {
        return invalid("value out of range");
    }
    return value;
}

common::Result<std::int64_t> parseInt(std::string_view text) {
    std::string_view digits = text;
    if (digits.starts_with('+') && digits.size() > 1 && digits[1] != '-' && digits[1] != '+') {
        digits.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || end != digits.data() + digits.size() || ec != std::errc{}) {
        return common::fail(
            "strconv.Atoi: parsing \"" + std::string(text) + "\": " +
            (ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax"));
    }
    return value;
}

std::int64_t truncateToInt64(double value) {
    return clampTruncate<std::int64_t>(value);
}
std::int16_t truncateToInt16(double value) {
    return clampTruncate<std::int16_t>(value);
}

float toFloat32(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax) {
        return std::numeric_limits<float>::max();
    }
    if (value < -kMax) {
        return -std::numeric_limits<float>::max();
    }
    return static_cast<float>(value);
}

std::string chainsText(const std::vector<interfaces::Chain>& chains) {
    std::string text = "[";
    for (const auto& c : chains) {
        if (text.size() > 1) {
            text += ' ';
        }
        text +=
            common::Sprint("{", c.Index, " ", c.Rate, " ", c.Voltage, " ", c.Freq, " ",
                           c.Consumption, " ", c.HWErrors, " ", c.TempBoard, " ", c.TempChip, "}");
    }
    return text + "]";
}

std::string numbered(std::string_view format, int number) {
    std::string name(format);
    const auto at = name.find("%d");
    return name.replace(at, 2, std::to_string(number));
}

common::Result<Json> parseWebObject(const std::string& body) {
    auto value = decodePage(body);
    if (value && !value->is_object()) {
        return common::fail(std::string("json: cannot unmarshal ") + value->type_name() +
                            " into an object");
    }
    return value;
}

void addWarning(common::Warnings* warnings, std::string message, common::Warning::Level level) {
    if (warnings != nullptr) {
        warnings->push_back({std::move(message), level});
    }
}

const Json* memberAt(const Json& data, std::initializer_list<std::string_view> path) {
    const Json* at = &data;
    for (const auto step : path) {
        if (!at->is_object()) {
            return nullptr;
        }
        const auto found = at->find(step);
        if (found == at->end()) {
            return nullptr;
        }
        at = &*found;
    }
    return at;
}

std::string textAt(const Json& data, std::initializer_list<std::string_view> path) {
    const Json* found = memberAt(data, path);
    return found != nullptr && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace cgminer
