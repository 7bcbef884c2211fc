#include "device/device_types/device_types.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A catalogue entry as the cloud lists it.
struct MinerType {
    int ID = 0;
    std::string Title;
    std::string Code;
};
using Catalogue = std::vector<MinerType>;

TEST(NormalizeText, KeepsLettersDigitsAndPlusInLowerCase) {
    struct Case {
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {"Antminer S19j Pro (110Th)", "antminers19jpro110th"},
        {"L3+", "l3+"},
        {"  Avalon-1246 / 90T ", "avalon124690t"},
        {"Whatsminer M30S++", "whatsminerm30s++"},
        {"Antminer S19 Pro\u00e9\u4e2d", "antminers19pro"},  // non-ASCII letters go too
        {"", ""},
        {"---", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(device_types::normalizeText(c.text), c.want) << c.text;
    }
}

TEST(LevenshteinDistance, CountsEditsOfCodePoints) {
    struct Case {
        std::string a;
        std::string b;
        std::size_t want;
    };
    const Case cases[] = {
        {"", "", 0},
        {"", "abc", 3},
        {"abc", "", 3},
        {"kitten", "sitting", 3},
        {"flaw", "lawn", 2},
        {"antminers19jpro", "antminers19pro", 1},
        {"\u00e9t\u00e9", "ete", 2},    // two-byte characters count once each
        {"a\u4e2d", "a\u6587", 1},      // so do three-byte ones
        {"x\xff", "xy", 1},             // an invalid byte is one character,
        {"x\xff", "x\xef\xbf\xbd", 0},  // U+FFFD, like every other invalid byte
        {"x\xff", "x\xfe", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(device_types::levenshteinDistance(c.a, c.b), c.want) << c.a << " / " << c.b;
        EXPECT_EQ(device_types::levenshteinDistance(c.b, c.a), c.want) << c.b << " / " << c.a;
    }
}

TEST(FindBestMatch, NearestTitleWinsAndTheEarlierWinsATie) {
    const Catalogue catalogue = {
        {1, "Antminer S19 Pro", "s19pro"}, {2, "Antminer S19j Pro", "s19jpro"},
        {3, "Antminer L3+", "l3plus"},     {4, "Antminer L3++", "l3plusplus"},
        {5, "Whatsminer M30S", "m30s"},    {6, "Whatsminer M31S", "m31s"},
    };
    struct Case {
        std::string model;
        std::string want;
    };
    const Case cases[] = {
        {"Antminer S19j Pro", "s19jpro"},
        {"Antminer S19j Pro (104Th)", "s19jpro"},
        {"antminer   s19 PRO", "s19pro"},
        {"Antminer L3+", "l3plus"},
        {"Antminer L3++", "l3plusplus"},
        {"Whatsminer M32S", "m30s"},          // one edit from both; the earlier entry wins
        {"Undefined", "l3plus"},              // only the exact lower-case word is special
        {"", "l3plus"},                       // shortest normalised title
        {"Some Unknown Box 9000", "s19pro"},  // no bound on the distance
    };
    for (const auto& c : cases) {
        EXPECT_EQ(device_types::FindBestMatch(c.model, catalogue), c.want) << c.model;
    }
}

TEST(FindBestMatch, UndefinedAndEmptyCatalogue) {
    const Catalogue listsUndefined = {{7, "undefined", "other"}};
    EXPECT_EQ(device_types::FindBestMatch("undefined", Catalogue{}), "undefined");
    EXPECT_EQ(device_types::FindBestMatch("undefined", listsUndefined), "undefined");
    EXPECT_EQ(device_types::FindBestMatch("Undefined", listsUndefined), "other");
    EXPECT_EQ(device_types::FindBestMatch("Antminer S19", Catalogue{}), "");
    EXPECT_EQ(device_types::FindBestMatch("", Catalogue{}), "");
}

// Another subsystem's record with the same two fields is matched without conversion.
struct CloudMinerType {
    int ID = 0;
    std::string Title;
    std::string Code;
    std::string Extra;
};

TEST(FindBestMatch, TakesAnyRecordWithTitleAndCode) {
    const std::vector<CloudMinerType> catalogue = {{1, "Avalon 1246", "a1246", "x"},
                                                   {2, "Avalon 1166 Pro", "a1166pro", "y"}};
    EXPECT_EQ(device_types::FindBestMatch("Avalon1166Pro", catalogue), "a1166pro");
}

}  // namespace
