// Reading the records journalctl writes with -o json: every form a value takes there (text with
// its escapes, bytes, null, a field held more than once), and lines that are no such record.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "formats/journal_json.h"

using namespace std::string_view_literals;

TEST(JournalJson, EveryFormOfAValueReadsAsItsBytes) {
    // As journalctl 252 writes them: a text with tab and LF escaped, a value with ESC and a
    // Latin-1 byte as bytes, a field held twice as an array, a value too long as null.
    const std::string line =
        R"({"MESSAGE":"plain","QD_X":["a","b"],"QD_CTL":"tab\there\nnl",)"
        R"("QD_BAD":[108,97,116,105,110,32,228,32,27],"QD_BIG":null,)"
        R"("QD_U":"\u00e4\u20ac\ud83d\ude00 \"q\" \\ \/","QD_MIX":[[1,2],"t",null],)"
        R"( "_HOSTNAME" : "build-07" })";
    qd::JournalEntry e;
    ASSERT_TRUE(qd::ParseJournalJsonLine(line, &e));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"MESSAGE", "plain"},
        {"QD_X", "a"},
        {"QD_X", "b"},
        {"QD_CTL", "tab\there\nnl"},
        {"QD_BAD", "latin \xe4 \x1b"},
        {"QD_U", "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80 \"q\" \\ /"},
        {"QD_MIX", std::string("\x01\x02", 2)},
        {"QD_MIX", "t"},
        {"_HOSTNAME", "build-07"},
    };
    EXPECT_EQ(e.fields, expected);
    EXPECT_EQ(e.nullValues, 2u);
    ASSERT_NE(e.Find("QD_X"), nullptr);
    EXPECT_EQ(*e.Find("QD_X"), "a");
    EXPECT_EQ(e.Find("QD_NONE"), nullptr);
    // Raw UTF-8 inside a string is kept as it is.
    ASSERT_TRUE(qd::ParseJournalJsonLine("{\"M\":\"\xc3\xa4\"}", &e));
    EXPECT_EQ(*e.Find("M"), "\xc3\xa4");
    ASSERT_TRUE(qd::ParseJournalJsonLine("{}", &e));
    EXPECT_TRUE(e.fields.empty());
}

TEST(JournalJson, WhatIsNoRecordIsRefused) {
    const std::string_view cases[] = {
        ""sv,
        "-- No entries --"sv,
        "{\"M\":\"no end}"sv,
        "{\"M\":\"a\"} trailing"sv,
        "{\"M\":[256]}"sv,        // no byte
        "{\"M\":[1,\"a\"]}"sv,    // bytes and text mixed
        "{\"M\":[[[1]]]}"sv,      // arrays deeper than the output's
        "{\"M\":\"\\ud800\"}"sv,  // a lone surrogate
        "{\"M\":\"\\x41\"}"sv,    // no JSON escape
        "{\"M\":12}"sv,           // numbers are no values of a field
        "[\"M\"]"sv,
    };
    for (std::string_view c : cases) {
        qd::JournalEntry e;
        EXPECT_FALSE(qd::ParseJournalJsonLine(c, &e)) << c;
        EXPECT_TRUE(e.fields.empty());
    }
}
