// The bounded shape of a box's text: function names shortened as a debugger's call stack does,
// one line per frame with its file and line, the line that counts the frames left out, and the
// expression broken and cut.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "formats/box_text.h"
#include "formats/function_name.h"
#include "formats/stack_text.h"

namespace {

std::string Shortened(const std::string& name, std::size_t max) {
    char out[1100];
    const std::size_t n = qd::ShortenFunctionName(name.c_str(), max, out, sizeof out);
    EXPECT_EQ(n, std::strlen(out));
    EXPECT_LE(n, max) << out;
    return std::string(out, n);
}

TEST(ShortenFunctionName, FoldsAsLittleAsItMust) {
    struct Case {
        const char* name;
        std::size_t max;
        const char* shown;
    };
    const Case cases[] = {
        // Fits: as it is.
        {"parse_count(char const*)", 40, "parse_count(char const*)"},
        {"std::vector<int, std::allocator<int> >::push_back(int const&)", 80,
         "std::vector<int, std::allocator<int> >::push_back(int const&)"},
        // Template arguments folded, the outermost lists only, the parameters kept.
        {"std::vector<int, std::allocator<int> >::push_back(int const&)", 50,
         "std::vector<...>::push_back(int const&)"},
        {"void Deep<std::map<std::__cxx11::basic_string<char, std::char_traits<char>, "
         "std::allocator<char> >, int> >(int)",
         40, "void Deep<...>(int)"},
        // An operator's own symbol is no template list.
        {"std::basic_ostream<char, std::char_traits<char> >& std::operator<< "
         "<std::char_traits<char> >(std::basic_ostream<char, std::char_traits<char> >&, char "
         "const*)",
         90,
         "std::basic_ostream<...>& std::operator<< <...>(std::basic_ostream<...>&, char const*)"},
        {"bool operator< <std::string>(Key<std::string> const&, Key<std::string> const&)", 60,
         "bool operator< <...>(Key<...> const&, Key<...> const&)"},
        {"Table<int, long>::operator->() const", 30, "Table<...>::operator->() const"},
        {"Grid<Cell<int>, 4>::operator<=>(Grid<Cell<int>, 4> const&) const", 50,
         "Grid<...>::operator<=>(Grid<...> const&) const"},
        // Then the parameters, never the anonymous namespace.
        {"(anonymous namespace)::Parser<Token<char> >::Parse(std::__cxx11::basic_string<char, "
         "std::char_traits<char>, std::allocator<char> > const&, unsigned long)",
         50, "(anonymous namespace)::Parser<...>::Parse(...)"},
        {"Run(std::function<void ()>)::{lambda(int)#1}::operator()(int, char const*) const", 50,
         "Run(...)::{lambda(int)#1}::operator()(...) const"},
        // Then the last characters, where the function's own name is.
        {"a::very::long_namespace_name::and_another_one::Klass::method(int)", 30,
         "...her_one::Klass::method(int)"},
        // An unbalanced list is left as it is, and cut.
        {"broken<int(char)", 12, "...<int(...)"},
        {"Name\nwith\x1b[2Jcontrols", 40, "Name?with?[2Jcontrols"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Shortened(c.name, c.max), c.shown) << c.name;
    }
}

TEST(ShortenFunctionName, AnyNameAnyRoomStaysBounded) {
    const std::string longest = "ns::" + std::string(1500, 'x') + "<" + std::string(300, 'y') +
                                ">(" + std::string(200, 'z') + ")";
    for (std::size_t max : {3u, 4u, 10u, 79u}) {
        const std::string shown = Shortened(longest, max);
        EXPECT_EQ(shown.substr(0, 3), "...") << shown;
    }
    // A cut never starts inside a UTF-8 character.
    std::string utf8;
    for (int i = 0; i < 40; ++i) utf8 += "\xc3\xa9";
    for (std::size_t max = 5; max < 12; ++max) {
        const std::string shown = Shortened(utf8, max);
        EXPECT_NE(static_cast<unsigned char>(shown[3]) & 0xC0, 0x80) << shown;
    }
    // A list left open (a name cut short) before an operator without a symbol of its own: the
    // search for the list's end goes on past it, and ends.
    for (const char* open :
         {"Table<Row::operator()(int) const", "Cast<Value::operator bool() const",
          "f<x::operator new(unsigned long)"})
        EXPECT_LE(Shortened(open, 12).size(), 12u) << open;
    char small[8];
    EXPECT_EQ(qd::ShortenFunctionName(longest.c_str(), 50, small, sizeof small), 7u);
    EXPECT_EQ(small[7], '\0');
}

// A name longer than a frame holds is folded into it, never cut where an argument list is
// still open; one that fits is copied as it is.
TEST(CopyFunctionName, FoldsANameTooLongForTheFrame) {
    std::string string =
        "std::__cxx11::basic_string<char, std::char_traits<char>, "
        "std::allocator<char> >";
    const std::string name = "(anonymous namespace)::Nest<0, std::map<" + string + ", " + string +
                             ", std::less<" + string + "> > >::Walk(std::map<" + string + ", " +
                             string + ", std::less<" + string + "> > const&, char const*)";
    ASSERT_GT(name.size(), 511u);
    char frame[512];
    const std::size_t n = qd::CopyFunctionName(name.c_str(), frame, sizeof frame);
    EXPECT_EQ(n, std::strlen(frame));
    EXPECT_STREQ(frame,
                 "(anonymous namespace)::Nest<...>::Walk(std::map<...> const&, char const*)");
    EXPECT_EQ(qd::CopyFunctionName(string.c_str(), frame, sizeof frame), string.size());
    EXPECT_EQ(frame, string);
}

std::unique_ptr<qd::FrameInfo> Frame(const char* module, const char* function, const char* file,
                                     int line) {
    auto f = std::make_unique<qd::FrameInfo>();
    std::memset(f.get(), 0, sizeof *f);
    f->address = 0x401677;
    f->offset = 0x1677;
    std::snprintf(f->modulePath, sizeof f->modulePath, "%s", module);
    std::snprintf(f->function, sizeof f->function, "%s", function);
    std::snprintf(f->file, sizeof f->file, "%s", file);
    f->line = line;
    return f;
}

std::string BoxFrame(const qd::FrameInfo& f, int index = 3) {
    char buf[qd::kBoxFrameLineMax + 2];
    const std::size_t n = qd::FormatBoxFrame(buf, sizeof buf, index, f);
    EXPECT_EQ(n, std::strlen(buf));
    EXPECT_LE(n, qd::kBoxFrameLineMax + 1) << buf;
    return std::string(buf, n);
}

TEST(BoxFrame, OneBoundedLineWithTheFileAndLine) {
    const std::string deep =
        "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > "
        "Deep<std::map<std::__cxx11::basic_string<char, std::char_traits<char>, "
        "std::allocator<char> >, std::vector<int, std::allocator<int> > > >(int, "
        "std::map<std::__cxx11::basic_string<char, std::char_traits<char>, "
        "std::allocator<char> >, std::vector<int, std::allocator<int> > > const&)";
    struct Case {
        std::string module;
        std::string function;
        const char* file;
        int line;
        std::string shown;
    };
    const Case cases[] = {
        {"/opt/app/viewer", "ChainLeaf", "/src/app/stack_client.c", 36,
         "#3 ChainLeaf at stack_client.c:36\n"},
        {"/opt/app/viewer", "ChainLeaf", "", 0, "#3 ChainLeaf\n"},
        {"C:\\app\\viewer.exe", "", "", 0, "#3 viewer.exe+0x1677\n"},
        {"C:\\app\\viewer.exe", "", "c:\\src\\view.cpp", 9, "#3 viewer.exe+0x1677 at view.cpp:9\n"},
        {"", "", "", 0, "#3 ?+0x1677\n"},
        {"/opt/app/viewer", deep, "/src/deep.cpp", 120,
         "#3 std::__cxx11::basic_string<...> Deep<...>(...) at deep.cpp:120\n"},
        {"/opt/app/viewer", deep, "/src/a_source_file_with_a_name_much_too_long_for_a_box.cpp",
         2147483647,
         "#3 ..._string<...> Deep<...>(...) at ...e_much_too_long_for_a_box.cpp:2147483647\n"},
        {"/lib/evil\n.so", "", "/src/x\n\x1b[2J.c", 5, "#3 evil?.so+0x1677 at x??[2J.c:5\n"},
        {"/lib/" + std::string(200, 'm') + ".so", "", "", 0,
         "#3 ..." + std::string(26, 'm') + ".so+0x1677\n"},
    };
    for (const Case& c : cases) {
        const auto f = Frame(c.module.c_str(), c.function.c_str(), c.file, c.line);
        EXPECT_EQ(BoxFrame(*f), c.shown) << c.function;
    }
    // Two-digit indexes leave the function one character less.
    const auto f = Frame("/opt/app/viewer", deep.c_str(), "/src/deep.cpp", 120);
    EXPECT_LE(BoxFrame(*f, 31).size(), qd::kBoxFrameLineMax + 1);
    // Without a function, a long module, the widest offset and the longest location still make
    // one line: the module gets what they leave.
    auto wide = Frame(("/lib/" + std::string(200, 'm') + ".so").c_str(), "",
                      "/src/a_source_file_with_a_name_much_too_long_for_a_box.cpp", 2147483647);
    wide->offset = ~std::uintptr_t{0};
    const std::string line = BoxFrame(*wide, 31);
    EXPECT_LE(line.size(), qd::kBoxFrameLineMax + 1) << line;
    EXPECT_EQ(line.back(), '\n') << line;
    EXPECT_NE(line.find(".so+0x" + std::string(2 * sizeof(std::uintptr_t), 'f') + " at "),
              std::string::npos)
        << line;
}

TEST(BoxFrame, TheLineThatCountsTheFramesLeftOut) {
    char buf[qd::kBoxFrameLineMax + 2];
    const struct {
        int more;
        bool inLog;
        const char* shown;
    } cases[] = {
        {24, true, "... 24 more frames in the log\n"},
        {1, true, "... 1 more frame in the log\n"},
        {3, false, "... 3 more frames\n"},
    };
    for (const auto& c : cases) {
        qd::FormatMoreFrames(buf, sizeof buf, c.more, c.inLog);
        EXPECT_STREQ(buf, c.shown);
    }
}

std::string Shaped(const std::string& text, std::size_t firstUsed = 0) {
    char out[qd::kBoxExpressionRoom];
    const std::size_t n = qd::ShapeBoxExpression(text.c_str(), firstUsed, out, sizeof out);
    EXPECT_EQ(n, std::strlen(out));
    return std::string(out, n);
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    lines.push_back(text.substr(start));
    return lines;
}

TEST(BoxExpression, AnExpressionThatFitsIsAsItWas) {
    for (const std::string& text :
         {std::string("pDocument != NULL"), std::string(""), std::string("a\nb\n"),
          std::string(80 - 12, 'x'), std::string("line one\n\nline three\nfour\nfive\nsix")}) {
        EXPECT_EQ(Shaped(text, 12 * (text.size() == 68)), text);
    }
}

TEST(BoxExpression, LongExpressionsAreBrokenAndCutWithAMark) {
    // 2,000 characters of words: lines broken at blanks, six of them, the last with the mark.
    std::string words;
    while (words.size() < 2000) words += "count_of_items > 10 && ";
    const std::string shown = Shaped(words, 12);
    const std::vector<std::string> lines = LinesOf(shown);
    ASSERT_EQ(lines.size(), qd::kBoxExpressionLines) << shown;
    EXPECT_LE(lines[0].size(), qd::kBoxLineMax - 12);
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), qd::kBoxLineMax) << line;
        EXPECT_NE(line.back(), ' ') << line;
    }
    EXPECT_EQ(lines.back().substr(lines.back().size() - 3), "...");
    EXPECT_EQ(words.compare(0, lines[0].size(), lines[0]), 0);

    // One word of 2,000 characters: broken inside it, never inside a UTF-8 character.
    std::string word;
    while (word.size() < 2000) word += "x\xc3\xa9";
    const std::vector<std::string> hard = LinesOf(Shaped(word));
    ASSERT_EQ(hard.size(), qd::kBoxExpressionLines);
    for (const std::string& line : hard) {
        EXPECT_LE(line.size(), qd::kBoxLineMax);
        EXPECT_NE(static_cast<unsigned char>(line[0]) & 0xC0, 0x80) << line;
    }

    // A thousand short lines: six of them.
    std::string many;
    for (int i = 0; i < 1000; ++i) many += "a\n";
    EXPECT_EQ(Shaped(many), "a\na\na\na\na\na...");
}

// A path, as the library's reports about the log hold one, breaks after a separator where the
// line has no blank late enough, so that no name is split.
TEST(BoxExpression, APathBreaksAfterItsSeparators) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"Can't open log file /home/user/projects/editor/build/release/bin/data/QDDIAGNOSTIC.TXT, "
         "because of error: 15",
         "Can't open log file /home/user/projects/editor/build/release/bin/\n"
         "data/QDDIAGNOSTIC.TXT, because of error: 15"},
        {"C:\\Users\\someone\\AppData\\Local\\Programs\\Editor\\plugins\\x86\\"
         "QDDIAGNOSTIC.TXT",
         "C:\\Users\\someone\\AppData\\Local\\Programs\\Editor\\plugins\\x86\\\n"
         "QDDIAGNOSTIC.TXT"},
        // A blank in the second half of the room still comes first.
        {"see /a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x/y and more words after it",
         "see /a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x/y and more\n"
         "words after it"},
    };
    for (const auto& c : cases) EXPECT_EQ(Shaped(c.text, 12), c.shown);
}

TEST(BoxExpression, SmallRoomsStayTerminated) {
    const std::string words(500, 'w');
    for (std::size_t size = 1; size < 40; ++size) {
        char out[64];
        std::memset(out, 'X', sizeof out);
        const std::size_t n = qd::ShapeBoxExpression(words.c_str(), 0, out, size);
        EXPECT_LT(n, size);
        EXPECT_EQ(out[n], '\0');
        EXPECT_EQ(out[size], 'X');
    }
}

}  // namespace
