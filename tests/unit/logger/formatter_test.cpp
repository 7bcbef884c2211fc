#include "logger/formatter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>

#include "logger/line_safety.h"
#include "logger/line_template.h"

namespace {

const std::string kTemplate = "[%lvl%][%time%]: -  %msg% (%f%) (%method%) v1.7.1\n";

class FormatterTest : public testing::Test {
  protected:
    void SetUp() override {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
    }
    void TearDown() override {
        ::unsetenv("TZ");
        ::tzset();
    }

    static logger::Entry entry(std::string message, logger::Level level = logger::Level::Info) {
        std::tm utc{};
        utc.tm_year = 2026 - 1900;
        utc.tm_mon = 11;
        utc.tm_mday = 15;
        utc.tm_hour = 5;
        utc.tm_min = 8;
        utc.tm_sec = 2;
        return logger::Entry{
            .level = level,
            .time = std::chrono::system_clock::from_time_t(::timegm(&utc)) +
                    std::chrono::milliseconds(750),
            .message = std::move(message),
            .file = "/work/main/src/cmd/cycles.cpp",
            .line = 42,
            .function = "boost::asio::awaitable<void> cmd::Cycles::runOnce()",
            .fields = {{"app", std::string("vetra.hub")}, {"function", std::string("func")}}};
    }

    logger::Formatter agent{.TimestampFormat = "%Y-%m-%d %H:%M:%S", .LogFormat = kTemplate};
};

TEST_F(FormatterTest, AgentLineHasTemplateTimeSourceFunctionAndVersion) {
    EXPECT_EQ(agent.Format(entry("Vetra.Hub controller started")),
              "[INFO][2026-12-15 05:08:02]: -  Vetra.Hub controller started (cycles.cpp:42) "
              "(cmd::Cycles::runOnce) v1.7.1\n");
}

TEST_F(FormatterTest, PlaceholdersInsideTheMessageAreReplacedFirstOccurrenceOnly) {
    struct Case {
        std::string message;
        std::string want;
    };
    const Case cases[] = {
        // The message's %method% is the first occurrence; the template's own stays as it is.
        {"in %method% now",
         "[INFO][2026-12-15 05:08:02]: -  in cmd::Cycles::runOnce now (cycles.cpp:42) (%method%) "
         "v1.7.1\n"},
        // Field placeholders in the message get the field's value.
        {"%app% / %function%",
         "[INFO][2026-12-15 05:08:02]: -  vetra.hub / func (cycles.cpp:42) "
         "(cmd::Cycles::runOnce) v1.7.1\n"},
        // %f% and %time% are replaced before the message goes in, %lvl% finds the template's first.
        {"%f% %time% %lvl%",
         "[INFO][2026-12-15 05:08:02]: -  %f% %time% %lvl% (cycles.cpp:42) "
         "(cmd::Cycles::runOnce) v1.7.1\n"},
        // Only the first of two equal placeholders in the message is a candidate.
        {"%app% %app%",
         "[INFO][2026-12-15 05:08:02]: -  vetra.hub %app% (cycles.cpp:42) "
         "(cmd::Cycles::runOnce) v1.7.1\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(agent.Format(entry(c.message)), c.want) << c.message;
    }
}

TEST_F(FormatterTest, FieldsOfEveryKindAndLevelNames) {
    logger::Formatter formatter{.TimestampFormat = "%H:%M:%S",
                                .LogFormat = "%lvl% %s% %b% %i% %time%"};
    auto e = entry("", logger::Level::Warning);
    e.fields = {{"s", std::string("text")}, {"b", true}, {"i", std::int64_t{-7}}};
    EXPECT_EQ(formatter.Format(e), "WARNING text true -7 05:08:02");

    const std::pair<logger::Level, std::string_view> names[] = {
        {logger::Level::Panic, "panic"}, {logger::Level::Fatal, "fatal"},
        {logger::Level::Error, "error"}, {logger::Level::Warning, "warning"},
        {logger::Level::Info, "info"},   {logger::Level::Debug, "debug"},
        {logger::Level::Trace, "trace"}, {static_cast<logger::Level>(42), "unknown"},
    };
    for (const auto& [level, name] : names) {
        EXPECT_EQ(logger::levelName(level), name);
    }
}

TEST_F(FormatterTest, EmptySettingsUseTheDefaultTemplateAndRfc3339) {
    logger::Formatter plain;
    EXPECT_EQ(plain.Format(entry("hi", logger::Level::Error)),
              "[ERROR]: 2026-12-15T05:08:02Z - hi - [cycles.cpp:42] - (cmd::Cycles::runOnce)");
    ::setenv("TZ", "XYZ-2", 1);  // two hours east of UTC
    ::tzset();
    EXPECT_EQ(plain.Format(entry("hi")),
              "[INFO]: 2026-12-15T07:08:02+02:00 - hi - [cycles.cpp:42] - (cmd::Cycles::runOnce)");
}

// The prepared template either writes exactly what the general replacement writes or declines
// the line (which then takes the general replacement).
TEST_F(FormatterTest, PreparedTemplateWritesTheGeneralReplacementsBytesOrDeclines) {
    struct Case {
        std::string name;
        std::string layout;
        std::map<std::string, logger::FieldValue> fields;
        bool prepared;  // whether the template can be prepared at all
    };
    const Case cases[] = {
        {"the agent's",
         kTemplate,
         {{"app", std::string("vetra.hub")}, {"function", std::string("func")}},
         true},
        {"the default", "", {}, true},
        {"fields in the template",
         "%app%|%lvl%|%flag%|%n%|%msg%",
         {{"app", std::string("a")}, {"flag", true}, {"n", std::int64_t{-3}}},
         true},
        {"two placeholders side by side", "%lvl%%msg%", {}, false},
        {"only name characters between", "%lvl%mf%msg% %method%", {}, false},
        {"a placeholder left over", "%msg% %other%", {}, false},
        {"a placeholder twice", "%msg% %msg%", {}, false},
        {"a field value with a placeholder", "%app% %msg%", {{"app", std::string("%lvl%")}}, false},
    };
    const std::string messages[] = {"plain text", "",    "50% done",  "in %method% now",
                                    "%lvl%",      "lvl", "tab\there", "caf\xC3\xA9"};
    for (const auto& c : cases) {
        const logger::Formatter formatter{.TimestampFormat = "%Y-%m-%d %H:%M:%S",
                                          .LogFormat = c.layout};
        const auto prepared = logger::LineTemplate::prepare(formatter, c.fields);
        ASSERT_EQ(prepared.has_value(), c.prepared) << c.name;
        if (!prepared) {
            continue;
        }
        for (const auto& message : messages) {
            auto e = entry(message, logger::Level::Warning);
            e.fields = {c.fields.begin(), c.fields.end()};
            std::string safe;
            logger::appendSafely(safe, message);
            const auto time = logger::localTimeText(e.time, formatter.TimestampFormat);
            std::string line;
            const bool written = prepared->write(line, {.level = e.level,
                                                        .fileAndLine = "cycles.cpp:42",
                                                        .time = time,
                                                        .message = safe,
                                                        .method = "cmd::Cycles::runOnce"});
            EXPECT_EQ(written, message.find('%') == std::string::npos) << c.name << ": " << message;
            if (written) {
                EXPECT_EQ(line, formatter.Format(e)) << c.name << ": " << message;
            }
        }
    }
}

TEST(QualifiedFunctionName, DropsReturnTypeAndParameters) {
    struct Case {
        std::string_view signature;
        std::string_view want;
    };
    const Case cases[] = {
        {"int main(int, char**)", "main"},
        {"void database::Connector::migrationBD()", "database::Connector::migrationBD"},
        {"std::vector<database::Device> database::Connector::GetDevices()",
         "database::Connector::GetDevices"},
        {"const char* platform::name()", "platform::name"},
        {"std::map<int, std::basic_string<char> > f::g(int)", "f::g"},
        {"cmd::Shell::run()::<lambda()>", "cmd::Shell::run"},
        {"void tray::MenuItem::operator()(int)", "tray::MenuItem::operator()"},
        {"std::ostream& common::operator<<(std::ostream&, const X&)", "common::operator<<"},
        {"void t::f(T) [with T = int]", "t::f"},
        {"plainname", "plainname"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logger::qualifiedFunctionName(c.signature), c.want) << c.signature;
    }
}

}  // namespace
