#include "device/cgminer/avalon/avalon_decoders.h"
#include "device/cgminer/format_duration.h"
#include "device/cgminer/reply_values.h"

namespace cgminer::avalon {
namespace {

using interfaces::Chain;

template <class T>
const T* kindOf(const StatusTable& table, std::string_view name) {
    const auto* value = findMember(table, name);
    return value == nullptr ? nullptr : std::get_if<T>(value);
}

const Json* firstStatsElement(const Json& reply, common::Error& error) {
    const auto stats = reply.is_object() ? reply.find("STATS") : reply.end();
    if (!reply.is_object() || stats == reply.end() || !stats->is_array()) {
        error = {"STATS not found or empty"};
        return nullptr;
    }
    if (stats->empty() || !stats->front().is_object()) {
        error = {"STATS array not found or empty"};
        return nullptr;
    }
    return &stats->front();
}

// The sections of a wrapped text ('STATS':{...} or 'HB0':{...} 'HB1':{...}); a text without the
// wrapping is one section.
common::Result<std::vector<std::string_view>> sectionsOf(std::string_view text) {
    const auto start = text.find_first_not_of(" \t\r\n,");
    if (start == std::string_view::npos || text[start] != '\'') {
        return std::vector<std::string_view>{text};
    }
    std::vector<std::string_view> sections;
    std::size_t from = start;
    while (from < text.size()) {
        const auto open = text.find("':{", from);
        if (open == std::string_view::npos) {
            return common::fail("status text: no \"':{\" after byte " + std::to_string(from));
        }
        const auto close = text.find('}', open);
        if (close == std::string_view::npos) {
            return common::fail("status text: \"{\" at byte " + std::to_string(open + 2) +
                                " is never closed");
        }
        sections.push_back(text.substr(open + 3, close - open - 3));
        from = text.find_first_not_of(" \t\r\n,", close + 1);
        if (from == std::string_view::npos) {
            break;
        }
    }
    return sections;
}

common::Status mergeInto(StatusTable& table, std::string_view text) {
    auto sections = sectionsOf(text);
    if (!sections) {
        return std::unexpected(sections.error());
    }
    for (const auto section : *sections) {
        auto decoded = avalonEncoder(section);
        if (decoded.error) {
            return common::fail(*decoded.error);
        }
        for (auto& [name, value] : decoded.table) {
            table.insert_or_assign(name, std::move(value));
        }
    }
    return common::ok();
}

const StatusObject* systemStatus(const StatusTable& status) {
    return kindOf<StatusObject>(status, "SYSTEMSTATU");
}

std::optional<double> statusNumber(const StatusTable& status, std::string_view name) {
    const auto* value = findMember(status, name);
    return value == nullptr ? std::nullopt : numberOf(*value);
}

// A board reading: a number of `name`, or of `fallback` when the firmware does not write `name`.
std::optional<double> readingOr(const StatusTable& status, std::string_view name,
                                std::string_view fallback) {
    return findMember(status, name) != nullptr ? statusNumber(status, name)
                                               : statusNumber(status, fallback);
}

// A list of per-board or per-chip values; one value is written without a blank and so decodes
// as a scalar.
std::optional<StatusList> valuesOf(const StatusTable& status, std::string_view name) {
    const auto* value = findMember(status, name);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (const auto* list = std::get_if<StatusList>(value)) {
        return *list;
    }
    if (const auto* text = std::get_if<std::string>(value)) {
        return text->empty() ? std::nullopt : std::optional(StatusList{*text});
    }
    if (const auto* whole = std::get_if<std::int64_t>(value)) {
        return StatusList{*whole};
    }
    if (const auto* fraction = std::get_if<double>(value)) {
        return StatusList{*fraction};
    }
    return std::nullopt;  // a bracketed group of named values is no list of values
}

// The chip temperature of every board: "MTavg" per board, else "TAvg" for all.
common::Result<std::vector<double>> chipTemperatures(const StatusTable& status,
                                                     std::int64_t boards) {
    if (boards == 0) {
        return std::vector<double>();
    }
    const auto* perBoard = findMember(status, "MTavg");
    if (perBoard == nullptr) {
        if (auto value = statusNumber(status, "TAvg")) {
            return std::vector<double>(static_cast<std::size_t>(boards), *value);
        }
        return common::fail("MTavg not found or empty");
    }
    const auto list = valuesOf(status, "MTavg");
    if (!list) {
        return common::fail("MTavg not found or empty");
    }
    std::vector<double> temperatures;
    for (std::int64_t board = 0; board < boards; ++board) {
        if (static_cast<std::size_t>(board) >= list->size()) {
            return common::fail("MTavg has no value for board " + std::to_string(board));
        }
        const auto value = numberOf((*list)[static_cast<std::size_t>(board)]);
        if (!value) {
            return common::fail("invalid type for tempChip");
        }
        temperatures.push_back(*value);
    }
    return temperatures;
}

}  // namespace

const StatusValue* findMember(const StatusTable& table, std::string_view name) {
    const auto found = table.find(name);
    return found == table.end() ? nullptr : &found->second;
}

std::optional<double> numberOf(const StatusScalar& scalar) {
    if (const auto* whole = std::get_if<std::int64_t>(&scalar)) {
        return static_cast<double>(*whole);
    }
    if (const auto* number = std::get_if<double>(&scalar)) {
        return *number;
    }
    return std::nullopt;
}

std::optional<double> numberOf(const StatusValue& value) {
    if (const auto* whole = std::get_if<std::int64_t>(&value)) {
        return static_cast<double>(*whole);
    }
    if (const auto* number = std::get_if<double>(&value)) {
        return *number;
    }
    return std::nullopt;
}

std::optional<std::string> textOf(const StatusScalar& scalar) {
    if (const auto* text = std::get_if<std::string>(&scalar)) {
        return *text;
    }
    return std::nullopt;
}

common::Result<StatusTable> statusTableOf(const Json& reply) {
    common::Error error;
    const auto* element = firstStatsElement(reply, error);
    if (element == nullptr) {
        return std::unexpected(error);
    }
    StatusTable table;
    if (auto text = textMember(*element, "MM ID0")) {
        auto merged = mergeInto(table, *text);
        if (!merged) {
            return std::unexpected(merged.error());
        }
        return table;
    }
    const auto summary = textMember(*element, "MM ID0:Summary");
    if (!summary) {
        return common::fail("MM ID0 not found or empty");
    }
    for (const auto& text : {*summary, textMember(*element, "HBinfo").value_or("")}) {
        auto merged = mergeInto(table, text);
        if (!merged) {
            return std::unexpected(merged.error());
        }
    }
    return table;
}

common::Result<std::int64_t> hashBoards(const StatusTable& status) {
    const auto* system = systemStatus(status);
    if (system == nullptr) {
        return common::fail("SYSTEMSTATU not found or empty");
    }
    const auto found = system->find("Hash Board");
    const auto* boards =
        found == system->end() ? nullptr : std::get_if<std::int64_t>(&found->second);
    if (boards == nullptr) {
        return common::fail("hash Board not found or empty");
    }
    if (*boards < 0 || *boards > kMaxHashBoards) {
        return common::fail("hash Board out of range: " + std::to_string(*boards));
    }
    return *boards;
}

common::Result<std::vector<Chain>> decodeChains(const StatusTable& status) {
    auto boards = hashBoards(status);
    if (!boards) {
        return std::unexpected(boards.error());
    }
    const auto rate = readingOr(status, "GHSspd", "GHSavg");
    if (!rate) {
        return common::fail("GHSspd not found or empty");
    }
    const auto* power = kindOf<StatusList>(status, "PS");
    if (power == nullptr) {
        return common::fail("PS not found or empty");
    }
    if (power->size() < 5) {
        return common::fail("PS has fewer than five values");
    }
    const auto voltage = numberOf((*power)[2]);
    const auto consumption = numberOf((*power)[4]);
    if (!voltage || !consumption) {
        return common::fail("invalid type for int");
    }
    auto chipTemps = chipTemperatures(status, *boards);
    if (!chipTemps) {
        return std::unexpected(chipTemps.error());
    }
    std::vector<Chain> chains;
    for (std::int64_t board = 0; board < *boards; ++board) {
        const auto freq = statusNumber(status, "Freq");
        if (!freq) {
            return common::fail("freq not found or empty");
        }
        const auto temp = readingOr(status, "Temp", "ITemp");
        if (!temp) {
            return common::fail("temp not found or empty");
        }
        chains.push_back({
            .Index = static_cast<std::int16_t>(board),
            .Rate = toFloat32(*rate / static_cast<double>(*boards)),
            .Voltage = toFloat32(*voltage),
            .Freq = toFloat32(*freq),
            .Consumption = toFloat32(*consumption) / static_cast<float>(*boards),
            .HWErrors = -1,
            .TempBoard = truncateToInt16(*temp),
            .TempChip = truncateToInt16((*chipTemps)[static_cast<std::size_t>(board)]),
        });
    }
    return chains;
}

common::Result<interfaces::ChipTable> decodeChipValues(const StatusTable& status,
                                                       const std::string& prefix) {
    auto boards = hashBoards(status);
    if (!boards) {
        return std::unexpected(boards.error());
    }
    interfaces::ChipTable table;
    for (std::int64_t board = 0; board < *boards; ++board) {
        const auto name = prefix + std::to_string(board);
        const auto list = valuesOf(status, name);
        if (!list) {
            return common::fail(name + "not found or empty");
        }
        std::vector<std::int64_t> values;
        values.reserve(list->size());
        for (const auto& element : *list) {
            const auto value = numberOf(element);
            if (!value) {
                return common::fail(name + " holds a value that is not a number");
            }
            values.push_back(truncateToInt64(*value));
        }
        table.push_back(std::move(values));
    }
    return table;
}

std::vector<std::int64_t> decodeFans(const StatusTable& status) {
    std::vector<std::int64_t> fans;
    for (int fan = 0; fan <= 9; ++fan) {
        if (const auto* speed = kindOf<std::int64_t>(status, "Fan" + std::to_string(fan))) {
            fans.push_back(*speed);
        }
    }
    return fans;
}

common::Result<bool> decodeMiningState(const StatusTable& status) {
    const auto* system = systemStatus(status);
    if (system == nullptr) {
        return common::fail("SYSTEMSTATU not found or empty");
    }
    const auto found = system->find("Work");
    const auto* work = found == system->end() ? nullptr : std::get_if<std::string>(&found->second);
    if (work == nullptr) {
        return common::fail("hash Board not found or empty");
    }
    return *work == "In Work";
}

common::Result<std::string> decodeUptime(const Json& reply) {
    common::Error error;
    const auto* element = firstStatsElement(reply, error);
    if (element == nullptr) {
        return std::unexpected(error);
    }
    const auto elapsed = numberMember(*element, "Elapsed");
    if (!elapsed) {
        return common::fail("Elapsed not found or empty");
    }
    return formatDuration(secondsToDuration(*elapsed));
}

}  // namespace cgminer::avalon
