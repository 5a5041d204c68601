// The formats of the system log: the journal's datagram (both forms of a field, read back by
// its reader, values cut at their bounds), the RFC 5424 line (exact lines, the header's and the
// structured data's escaping, UTC dates across leap years and eras, the line's bound), the Win32
// event's text, the cut of a text at a UTF-8 character and the decimal numbers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/decimal.h"
#include "formats/event_text.h"
#include "formats/journal_fields.h"
#include "formats/syslog_line.h"
#include "formats/utf8.h"

using namespace std::string_view_literals;

namespace {

template <typename Laid>
std::string Joined(const Laid& laid) {
    std::string out;
    for (std::size_t i = 0; i < laid.count(); ++i)
        out.append(static_cast<const char*>(laid.pieces()[i].data), laid.pieces()[i].size);
    return out;
}

qd::SystemLogRecord Record(std::string_view text, std::string_view frames = {}) {
    qd::SystemLogRecord r{};
    r.severity = qd::kSeverityError;
    r.kindWord = "ASSERT";
    r.program = "viewer";
    r.path = "/src/app/view.cpp";
    r.line = 42;
    r.text = text.data();
    r.textLength = text.size();
    r.counter = 7;
    r.logPath = "/opt/app/QDDIAGNOSTIC.TXT";
    r.frames = frames.data();
    r.framesLength = frames.size();
    return r;
}

// The fields of a datagram by name, in their order; every field must read back.
std::vector<std::pair<std::string, std::string>> Fields(std::string_view datagram) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string_view name, value;
    qd::JournalRead read;
    while ((read = qd::TakeJournalField(&datagram, &name, &value)) == qd::JournalRead::kField)
        fields.emplace_back(std::string(name), std::string(value));
    EXPECT_EQ(read, qd::JournalRead::kEnd) << "at: " << datagram;
    return fields;
}

std::map<std::string, std::string> FieldMap(std::string_view datagram) {
    std::map<std::string, std::string> m;
    for (auto& f : Fields(datagram)) m[f.first] = f.second;
    return m;
}

}  // namespace

TEST(JournalFields, ARecordIsItsFieldsInOrderAndReadsBack) {
    const std::string frames =
        "    #0 0x401000 viewer+0x1000 Check view.cpp:42\n"
        "    #1 0x401100 viewer+0x1100 main\n";
    qd::JournalDatagram d;
    qd::LayOutJournalRecord(Record("items > 10", frames), 3, &d);
    const std::string datagram = Joined(d);
    EXPECT_EQ(d.size(), datagram.size());
    const auto fields = Fields(datagram);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"MESSAGE", "items > 10"},
        {"PRIORITY", "3"},
        {"CODE_FILE", "/src/app/view.cpp"},
        {"CODE_LINE", "42"},
        {"SYSLOG_IDENTIFIER", "viewer"},
        {"QD_KIND", "ASSERT"},
        {"QD_COUNTER", "7"},
        {"QD_LOG", "/opt/app/QDDIAGNOSTIC.TXT"},
        {"QD_FRAMES", frames},
        {"QD_DROPPED", "3"},
    };
    EXPECT_EQ(fields, expected);
    // The text form where the value allows it, the binary form for the frames' LFs.
    EXPECT_NE(datagram.find("MESSAGE=items > 10\n"), std::string::npos);
    EXPECT_NE(datagram.find("QD_FRAMES\n"), std::string::npos);
}

TEST(JournalFields, NoStackAndNoDropsLeaveTheirFieldsOut) {
    qd::JournalDatagram d;
    qd::LayOutJournalRecord(Record(""), 0, &d);
    const auto m = FieldMap(Joined(d));
    EXPECT_EQ(m.count("QD_FRAMES"), 0u);
    EXPECT_EQ(m.count("QD_DROPPED"), 0u);
    ASSERT_EQ(m.count("MESSAGE"), 1u);  // a message without text: an empty MESSAGE
    EXPECT_EQ(m.at("MESSAGE"), "");
}

TEST(JournalFields, ValuesThatTheTextFormCannotCarryGoInTheBinaryForm) {
    const struct {
        std::string_view value;
        bool binary;
    } cases[] = {
        {"plain ASCII, = and ; too"sv, false},
        {"UTF-8: \xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80"sv, false},
        {"two\nlines"sv, true},
        {"tab\there"sv, true},
        {"esc\x1b[2J"sv, true},
        {"nul\0inside"sv, true},
        {"del\x7f"sv, true},
        {"latin-1 \xe4"sv, true},       // a byte outside UTF-8
        {"overlong \xc0\xaf"sv, true},  // not the shortest form
        {"surrogate \xed\xa0\x80"sv, true},
        {"cut \xe2\x82"sv, true},  // a sequence cut by the end
        {""sv, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value));
        EXPECT_EQ(qd::NeedsBinaryForm(c.value), c.binary);
        qd::JournalDatagram d;
        ASSERT_TRUE(d.Add("MESSAGE", c.value));
        const std::string datagram = Joined(d);
        std::string_view rest = datagram, name, value;
        ASSERT_EQ(qd::TakeJournalField(&rest, &name, &value), qd::JournalRead::kField);
        EXPECT_EQ(name, "MESSAGE");
        EXPECT_EQ(value, c.value);  // byte for byte
        EXPECT_TRUE(rest.empty());
        EXPECT_EQ(datagram.rfind("MESSAGE\n", 0) == 0, c.binary);
    }
}

TEST(JournalFields, TheBinaryFormsLengthIsLittleEndian) {
    const std::string value(300, '\n');
    qd::JournalDatagram d;
    ASSERT_TRUE(d.Add("QD_FRAMES", value));
    const std::string datagram = Joined(d);
    ASSERT_EQ(datagram.size(), 10 + 8 + 300 + 1);
    EXPECT_EQ(datagram.substr(10, 8), std::string("\x2c\x01\0\0\0\0\0\0", 8));
}

TEST(JournalFields, LongValuesAreCutAtACharacter) {
    // A text of two-byte characters that crosses the bound in the middle of one.
    std::string text(qd::kJournalTextMax - 1, 'a');
    for (int i = 0; i < 100; ++i) text += "\xc3\xa4";
    const std::string path(qd::kJournalNameMax + 50, 'p');
    const std::string frames(qd::kJournalFramesMax + 10, '\n');
    qd::SystemLogRecord r = Record(text, frames);
    r.path = path.c_str();
    qd::JournalDatagram d;
    qd::LayOutJournalRecord(r, 0, &d);
    const auto m = FieldMap(Joined(d));
    EXPECT_EQ(m.at("MESSAGE"), text.substr(0, qd::kJournalTextMax - 1));
    EXPECT_FALSE(qd::NeedsBinaryForm(m.at("MESSAGE")));
    EXPECT_EQ(m.at("CODE_FILE").size(), qd::kJournalNameMax);
    EXPECT_EQ(m.at("QD_FRAMES").size(), qd::kJournalFramesMax);
}

TEST(JournalFields, TheReaderRefusesWhatIsNoField) {
    const std::string_view cases[] = {
        "MESSAGE=no end"sv,
        "=value\n"sv,
        "NAME\n\x05\0\0\0"sv,                          // a length cut short
        "NAME\n\x05\0\0\0\0\0\0\0abc\n"sv,             // a value cut short
        "NAME\n\x03\0\0\0\0\0\0\0abcX"sv,              // no LF after the value
        "NAME\n\xff\xff\xff\xff\xff\xff\xff\xff\n"sv,  // a length past any datagram
        "NAME"sv,
    };
    for (std::string_view c : cases) {
        SCOPED_TRACE(std::string(c));
        std::string_view rest = c, name, value;
        EXPECT_EQ(qd::TakeJournalField(&rest, &name, &value), qd::JournalRead::kMalformed);
        EXPECT_EQ(rest, c);
    }
}

TEST(SyslogLine, ALineIsTheHeaderTheStructuredDataAndTheText) {
    qd::SyslogLine line;
    line.LayOut(Record("items > 10"), qd::UtcFromUnixTime(1767607872, 5), "build-07", 4242, 0);
    EXPECT_EQ(Joined(line),
              "<11>1 2026-01-05T10:11:12.000005Z build-07 viewer 4242 ASSERT [qd@32473 "
              "kind=\"ASSERT\" counter=\"7\" file=\"/src/app/view.cpp\" line=\"42\" "
              "log=\"/opt/app/QDDIAGNOSTIC.TXT\"] items > 10");
    EXPECT_EQ(line.size(), Joined(line).size());
}

TEST(SyslogLine, FramesFollowTheTextAndDropsAreCounted) {
    qd::SystemLogRecord r = Record("boom", "    #0 a\n    #1 b\n");
    r.severity = qd::kSeverityCritical;
    r.kindWord = "CRITICAL ERROR";
    qd::SyslogLine line;
    line.LayOut(r, qd::UtcFromUnixTime(0, 0), "h", 1, 12);
    EXPECT_EQ(Joined(line),
              "<10>1 1970-01-01T00:00:00.000000Z h viewer 1 CRITICAL_ERROR [qd@32473 "
              "kind=\"CRITICAL ERROR\" counter=\"7\" file=\"/src/app/view.cpp\" line=\"42\" "
              "log=\"/opt/app/QDDIAGNOSTIC.TXT\" dropped=\"12\"] boom\n    #0 a\n    #1 b\n");
}

TEST(SyslogLine, HeaderFieldsArePrintableAndValuesEscaped) {
    qd::SystemLogRecord r = Record("text as it is: \x1b\xe4\n");
    r.program = "my viewer\xe4";
    r.path = "C:\\src\\a]\"b\".cpp\t\xc3\xa4\xff";
    r.logPath = "";
    qd::SyslogLine line;
    line.LayOut(r, qd::UtcFromUnixTime(0, 0), "", 1, 0);
    EXPECT_EQ(Joined(line),
              "<11>1 1970-01-01T00:00:00.000000Z - my_viewer_ 1 ASSERT [qd@32473 "
              "kind=\"ASSERT\" counter=\"7\" file=\"C:\\\\src\\\\a\\]\\\"b\\\".cpp?\xc3\xa4?\" "
              "line=\"42\" log=\"\"] text as it is: \x1b\xe4\n");
}

TEST(SyslogLine, TheLineStaysWithinItsBound) {
    const std::string text(20000, 't');
    const std::string frames(5000, 'f');
    const std::string path(5000, 'p');
    qd::SystemLogRecord r = Record(text, frames);
    r.path = path.c_str();
    qd::SyslogLine line;
    line.LayOut(r, qd::UtcFromUnixTime(0, 0), std::string(400, 'h'), 1, 0);
    const std::string joined = Joined(line);
    EXPECT_EQ(joined.size(), qd::kSyslogLineMax);
    // The path keeps its last bytes, the host its first 255.
    EXPECT_NE(joined.find(" file=\"" + std::string(256, 'p') + "\""), std::string::npos);
    EXPECT_NE(joined.find(" " + std::string(255, 'h') + " viewer "), std::string::npos);
    EXPECT_EQ(joined.back(), 't');  // the text takes the room, the frames get none
}

TEST(SyslogLine, UtcDatesFromSecondsSince1970) {
    const struct {
        long long seconds;
        const char* date;
    } cases[] = {
        {0, "1970-01-01T00:00:00"},
        {-1, "1969-12-31T23:59:59"},
        {951782400, "2000-02-29T00:00:00"},   // a leap day of a year divisible by 400
        {4107542399, "2100-02-28T23:59:59"},  // 2100 is no leap year
        {4107542400, "2100-03-01T00:00:00"},
        {1767607872, "2026-01-05T10:11:12"},
        {253402300799, "9999-12-31T23:59:59"},
    };
    for (const auto& c : cases) {
        const qd::UtcTime t = qd::UtcFromUnixTime(c.seconds, 0);
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                      t.hour, t.minute, t.second);
        EXPECT_STREQ(text, c.date) << c.seconds;
    }
}

TEST(EventText, TheTextTheLocationTheProgramTheLogAndTheFrames) {
    qd::SystemLogRecord r = Record("two\nlines", "    #0 a\r\n    #1 b\r\n");
    r.path = "C:\\src\\view.cpp";
    r.logPath = "C:\\app\\QDDIAGNOSTIC.TXT";
    r.program = "viewer.exe";
    char buf[qd::kEventTextMax];
    const std::size_t n = qd::FormatEventText(buf, sizeof buf, r, 2);
    EXPECT_EQ(std::string(buf, n),
              "two\r\nlines\r\n\r\nASSERT 7, C:\\src\\view.cpp, line 42\r\n"
              "Program: viewer.exe\r\nLog: C:\\app\\QDDIAGNOSTIC.TXT\r\nDropped: 2\r\n"
              "    #0 a\r\n    #1 b\r\n");
    EXPECT_EQ(std::strlen(buf), n);
}

TEST(EventText, WithoutATextAndCutToItsBuffer) {
    qd::SystemLogRecord r = Record("");
    char buf[qd::kEventTextMax];
    std::size_t n = qd::FormatEventText(buf, sizeof buf, r, 0);
    EXPECT_EQ(std::string(buf, n),
              "ASSERT 7, /src/app/view.cpp, line 42\r\nProgram: viewer\r\n"
              "Log: /opt/app/QDDIAGNOSTIC.TXT\r\n");
    char small[11];
    n = qd::FormatEventText(small, sizeof small, Record("0123456789abcdef"), 0);
    EXPECT_EQ(n, 10u);
    EXPECT_STREQ(small, "0123456789");
}

TEST(Utf8, ACutNeverSplitsACharacter) {
    const struct {
        std::string_view text;
        std::size_t max;
        std::size_t cut;
    } cases[] = {
        {"abc"sv, 5, 3},
        {"abc"sv, 2, 2},
        {"a\xc3\xa4"sv, 2, 1},             // inside a two-byte character
        {"a\xe2\x82\xac"sv, 3, 1},         // inside a three-byte one
        {"a\xf0\x9f\x98\x80z"sv, 4, 1},    // inside a four-byte one
        {"a\xf0\x9f\x98\x80z"sv, 5, 5},    // right after it
        {"a\xe4\xe4\xe4"sv, 2, 2},         // bytes outside UTF-8 are their own
        {"\x80\x80\x80\x80\x80"sv, 3, 3},  // stray continuation bytes too
    };
    for (const auto& c : cases)
        EXPECT_EQ(qd::CutAtCharacter(c.text, c.max), c.cut) << std::string(c.text) << " " << c.max;
    EXPECT_TRUE(qd::IsUtf8("plain \xc3\xa4"sv));
    EXPECT_FALSE(qd::IsUtf8("\xc3"sv));
}

TEST(Decimal, EveryValueAsSnprintfWritesIt) {
    const long long values[] = {
        0, 7, -7, 10, 99, 100, -2147483648LL, 9223372036854775807LL, -9223372036854775807LL - 1};
    for (long long v : values) {
        char ours[qd::kDecimalMax], theirs[32];
        std::snprintf(theirs, sizeof theirs, "%lld", v);
        EXPECT_EQ(std::string(ours, qd::FormatDecimal(ours, v)), theirs);
    }
    char ours[qd::kDecimalMax];
    EXPECT_EQ(std::string(ours, qd::FormatUnsignedDecimal(ours, 18446744073709551615ULL)),
              "18446744073709551615");
}
