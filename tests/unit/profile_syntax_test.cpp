// The profile line classifier that the POSIX profile code and the companion tool share: every
// kind of line, the blanks, the byte order mark, a NUL, and names compared as the profile does.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "formats/profile_syntax.h"

namespace {

using qd::ClassifyProfileLine;
using qd::ProfileLineKind;
using qd::SameProfileName;

}  // namespace

TEST(ProfileSyntax, EveryKindOfLine) {
    using namespace std::string_view_literals;
    const struct {
        std::string_view line;
        bool first;
        ProfileLineKind kind;
        std::string_view name;
        std::string_view value;
    } cases[] = {
        {""sv, false, ProfileLineKind::kBlank, ""sv, ""sv},
        {" \t\r\v\f"sv, false, ProfileLineKind::kBlank, ""sv, ""sv},
        {"; a=1"sv, false, ProfileLineKind::kComment, ""sv, ""sv},
        {"  ;[S]"sv, false, ProfileLineKind::kComment, ""sv, ""sv},
        {"[DIAGNOSTIC_OPTIONS]\r"sv, false, ProfileLineKind::kSection, "DIAGNOSTIC_OPTIONS"sv,
         ""sv},
        {" [ a b ] x"sv, false, ProfileLineKind::kSection, "a b"sv, ""sv},
        {"[a]b]"sv, false, ProfileLineKind::kSection, "a]b"sv, ""sv},
        {"[]"sv, false, ProfileLineKind::kSection, ""sv, ""sv},
        // A '[' line without a ']' is no section: a key without value, or with one.
        {"[broken"sv, false, ProfileLineKind::kOther, "[broken"sv, ""sv},
        {"[broken=1"sv, false, ProfileLineKind::kKey, "[broken"sv, "1"sv},
        {"]x["sv, false, ProfileLineKind::kOther, "]x["sv, ""sv},
        {" Key = some value \r"sv, false, ProfileLineKind::kKey, "Key"sv, "some value"sv},
        {"k="sv, false, ProfileLineKind::kKey, "k"sv, ""sv},
        {"=v"sv, false, ProfileLineKind::kKey, ""sv, "v"sv},
        {"a=b=c"sv, false, ProfileLineKind::kKey, "a"sv, "b=c"sv},
        {"  just words "sv, false, ProfileLineKind::kOther, "just words"sv, ""sv},
        // The mark opens the file only; anywhere else it is part of the line.
        {"\xEF\xBB\xBF[S]"sv, true, ProfileLineKind::kSection, "S"sv, ""sv},
        {"\xEF\xBB\xBF[S]"sv, false, ProfileLineKind::kOther, "\xEF\xBB\xBF[S]"sv, ""sv},
        {"\xEF\xBB\xBF"sv, true, ProfileLineKind::kBlank, ""sv, ""sv},
        // Only the bytes before a NUL count.
        {"k=v\0=w"sv, false, ProfileLineKind::kKey, "k"sv, "v"sv},
        {"\0[S]"sv, false, ProfileLineKind::kBlank, ""sv, ""sv},
        {"[S\0]"sv, false, ProfileLineKind::kOther, "[S"sv, ""sv},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line));
        const qd::ProfileLine got = ClassifyProfileLine(c.line, c.first);
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.name, c.name);
        EXPECT_EQ(got.value, c.value);
    }
}

// A value read is without one pair of matching quotes, either kind; anything else stays.
TEST(ProfileSyntax, AValueReadLosesOnePairOfMatchingQuotes) {
    using qd::UnquoteProfileValue;
    EXPECT_EQ(UnquoteProfileValue("\"a b\""), "a b");
    EXPECT_EQ(UnquoteProfileValue("'a'"), "a");
    EXPECT_EQ(UnquoteProfileValue("\"\"a\"\""), "\"a\"");
    EXPECT_EQ(UnquoteProfileValue("\"\""), "");
    EXPECT_EQ(UnquoteProfileValue("\"a'"), "\"a'");
    EXPECT_EQ(UnquoteProfileValue("\""), "\"");
    EXPECT_EQ(UnquoteProfileValue("a\""), "a\"");
}

TEST(ProfileSyntax, NamesAreTheSameWithoutRegardToCaseOrBlanks) {
    EXPECT_TRUE(SameProfileName(" Diagnostic_Options\t", "DIAGNOSTIC_OPTIONS"));
    EXPECT_TRUE(SameProfileName("", " "));
    EXPECT_FALSE(SameProfileName("DIAGNOSTIC_OPTION", "DIAGNOSTIC_OPTIONS"));
    EXPECT_FALSE(SameProfileName("A B", "AB"));
    // ASCII letters only: other bytes compare as they are.
    EXPECT_FALSE(SameProfileName("\xC4", "\xE4"));
}
