#pragma once

// Matching the model a miner reports ("Antminer S19j Pro") to the closest entry of the cloud's
// catalogue of miner types. Pure functions; safe on any thread.

#include <concepts>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace device_types {

// A catalogue entry: any record with a Title and a Code, so the cloud client's own records
// (transport::MinerType) match without copying.
template <class Entry>
concept CatalogueEntry = requires(const Entry& entry) {
    { entry.Title } -> std::convertible_to<std::string_view>;
    { entry.Code } -> std::convertible_to<std::string_view>;
};

// Every run of characters other than ASCII letters, digits and "+" removed, then lower case:
// "Antminer S19j Pro (110Th)" -> "antminers19jpro110th", "L3+" -> "l3+".
std::string normalizeText(std::string_view text);

// Edit distance counting inserted, deleted and substituted code points (UTF-8; an invalid byte
// counts as one code point).
std::size_t levenshteinDistance(std::string_view a, std::string_view b);

// The Code of the entry whose normalised Title is nearest the normalised model; the earlier
// entry wins a tie, and there is no upper bound on the distance. The model "undefined" (exactly)
// gives "undefined"; an empty catalogue gives "".
template <CatalogueEntry Entry>
std::string FindBestMatch(std::string_view model, std::span<const Entry> entries) {
    if (model == "undefined") {
        return "undefined";
    }
    const auto normalizedModel = normalizeText(model);
    const Entry* best = nullptr;
    std::size_t bestDistance = 0;
    for (const auto& entry : entries) {
        const auto distance = levenshteinDistance(normalizedModel, normalizeText(entry.Title));
        if (best == nullptr || distance < bestDistance) {
            best = &entry;
            bestDistance = distance;
        }
    }
    return best == nullptr ? std::string() : std::string(best->Code);
}

template <CatalogueEntry Entry>
std::string FindBestMatch(std::string_view model, const std::vector<Entry>& entries) {
    return FindBestMatch(model, std::span<const Entry>(entries));
}

}  // namespace device_types
