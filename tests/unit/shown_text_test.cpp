// The one rule by which texts are shown to a person, on a terminal and in a window: every kind
// of control, as a byte and in UTF-8, a NUL inside the text, and what passes whole.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "formats/shown_text.h"

using namespace std::string_view_literals;

TEST(ShownText, ControlsBecomeQuestionMarksAndOtherCharactersPass) {
    const struct {
        std::string_view text;
        std::string_view terminal;
        std::string_view window;
    } cases[] = {
        {"plain text"sv, "plain text"sv, "plain text"sv},
        {"two\nlines"sv, "two\nlines"sv, "two\nlines"sv},  // the newline is kept
        {"esc\x1b[31mred"sv, "esc?[31mred"sv, "esc?[31mred"sv},
        {"bel\a tab\t cr\r del\x7f"sv, "bel? tab? cr? del?"sv, "bel? tab? cr? del?"sv},
        // A NUL is a control too, and the text goes on after it.
        {"a\0b"sv, "a?b"sv, "a?b"sv},
        // C1 as a byte (an 8-bit terminal's CSI) and in UTF-8 (U+009B).
        {"csi\x9b"
         "2J"sv,
         "csi?2J"sv, "csi?2J"sv},
        {"csi\xc2\x9b"
         "2J"sv,
         "csi?2J"sv, "csi?2J"sv},
        // Other UTF-8 whole; a Latin-1 byte as it is, or in UTF-8 for a window.
        {"\xc2\xa0\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80"sv,
         "\xc2\xa0\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80"sv,
         "\xc2\xa0\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80"sv},
        {"x\xe4y"sv, "x\xe4y"sv, "x\xc3\xa4y"sv},
        // A sequence cut by the end of the text is bytes of their own.
        {"end\xc2"sv, "end\xc2"sv, "end\xc3\x82"sv},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(qd::TerminalText(c.text), c.terminal);
        EXPECT_EQ(qd::WindowText(c.text), c.window);
    }
    EXPECT_EQ(qd::TerminalText(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(qd::WindowText("a\x1b"), "a?");
}
