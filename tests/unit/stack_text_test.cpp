// The text of a call stack: frame lines of the log with every field bounded and cleaned, read
// back to the same fields, and the frames below the box's text within its buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "QDDebugApi.h"
#include "formats/stack_text.h"
#include "output/dialog.h"
#include "output/message.h"
#include "output/stack_lines.h"

namespace {

using qd::FrameInfo;

std::unique_ptr<FrameInfo> Frame(const char* module, const char* function, const char* file,
                                 int line, const char* buildId = "") {
    auto f = std::make_unique<FrameInfo>();
    std::memset(f.get(), 0, sizeof *f);
    f->address = 0x401677;
    f->offset = 0x1677;
    std::snprintf(f->modulePath, sizeof f->modulePath, "%s", module);
    std::snprintf(f->function, sizeof f->function, "%s", function);
    std::snprintf(f->file, sizeof f->file, "%s", file);
    std::snprintf(f->buildId, sizeof f->buildId, "%s", buildId);
    f->line = line;
    return f;
}

std::string Line(const FrameInfo& f, bool withBuildId = true, const char* newline = "\n") {
    char buf[qd::kFrameLineMax + 1];
    const std::size_t n = qd::FormatFrameLine(buf, sizeof buf, 3, f, withBuildId, newline);
    EXPECT_EQ(n, std::strlen(buf));
    EXPECT_LE(n, qd::kFrameLineMax);
    return std::string(buf, n);
}

std::string Address() { return sizeof(void*) == 8 ? "0x0000000000401677" : "0x00401677"; }

std::string Decode(const char* text, std::size_t n) {
    char out[1024];
    return std::string(out, qd::DecodeFrameField(text, n, out, sizeof out));
}

// Written and read back: every field as it was given (the module as its base name).
TEST(FrameLine, FieldsAsWrittenAndReadBack) {
    struct Case {
        const char* module;
        const char* function;
        const char* file;
        int line;
        const char* buildId;
        const char* text;  // after the address
    };
    const Case cases[] = {
        {"/opt/app/viewer", "Viewer::Load(int)", "/src/view.cpp", 120, "ab12",
         " viewer+0x1677 Viewer::Load(int) /src/view.cpp:120 [build-id ab12]"},
        {"C:\\Program Files\\My App.exe", "", "", 0, "", " My%20App.exe+0x1677"},
        {"C:\\app\\a.dll", "f", "C:\\src dir\\a 100%.c", 7, "",
         " a.dll+0x1677 f C:\\src%20dir\\a%20100%25.c:7"},
        {"", "", "", 0, "", " ?+0x1677"},
        {"/lib/x.so", "operator delete(void*, unsigned long)", "", 0, "",
         " x.so+0x1677 operator delete(void*, unsigned long)"},
        {"/lib/x.so", "", "/src/x.c", 9, "", " x.so+0x1677 /src/x.c:9"},
        {"/lib/x.so", "f", "C:\\a.c", 2147483647, "", " x.so+0x1677 f C:\\a.c:2147483647"},
    };
    for (const Case& c : cases) {
        const auto f = Frame(c.module, c.function, c.file, c.line, c.buildId);
        const std::string line = Line(*f);
        EXPECT_EQ(line, "    #3 " + Address() + c.text + "\n");
        qd::FrameFields r;
        ASSERT_TRUE(qd::ParseFrameLine(line.data(), line.size() - 1, &r)) << line;
        EXPECT_EQ(r.index, 3);
        EXPECT_EQ(r.address, 0x401677u);
        EXPECT_EQ(r.offset, 0x1677u);
        EXPECT_EQ(std::string(r.function ? r.function : "", r.functionLength), c.function);
        EXPECT_EQ(Decode(r.file ? r.file : "", r.fileLength), c.file);
        EXPECT_EQ(r.line, c.line);
        EXPECT_EQ(std::string(r.buildId ? r.buildId : "", r.buildIdLength), c.buildId);
    }
}

// Nothing a module's information holds can break the line or reach a terminal as a control.
TEST(FrameLine, ControlBytesNeverReachTheLine) {
    const auto f = Frame("/lib/evil\n\x1b[2J.so", "name\r\n\x1b]0;x\x07 end", "/src/\x1b\n.c", 5);
    const std::string line = Line(*f, true, "\r\n");
    const std::string body = line.substr(0, line.size() - 2);
    for (char c : body) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << body;
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    EXPECT_NE(body.find("name???]0;x? end"), std::string::npos) << body;
    qd::FrameFields r;
    ASSERT_TRUE(qd::ParseFrameLine(body.data(), body.size(), &r));
    EXPECT_EQ(Decode(r.module, r.moduleLength), "evil\n\x1b[2J.so");
    EXPECT_EQ(Decode(r.file, r.fileLength), "/src/\x1b\n.c");
}

// A very long symbol is cut and says so; a long path keeps its end, where its name is.
TEST(FrameLine, LongFieldsAreCut) {
    const std::string function(5000, 'f');
    const std::string file = "/" + std::string(400, 'd') + "/view.cpp";
    const std::string module = "/" + std::string(600, 'm');
    const auto f =
        Frame(module.c_str(), function.c_str(), file.c_str(), 42, std::string(64, 'a').c_str());
    const std::string line = Line(*f);
    EXPECT_LE(line.size(), qd::kFrameLineMax);
    qd::FrameFields r;
    ASSERT_TRUE(qd::ParseFrameLine(line.data(), line.size() - 1, &r)) << line;
    EXPECT_EQ(r.functionLength, qd::kFrameFunctionMax);
    EXPECT_EQ(std::string(r.function + r.functionLength - 3, 3), "...");
    EXPECT_LE(r.fileLength, qd::kFrameFileMax);
    const std::string kept(r.file, r.fileLength);
    EXPECT_EQ(kept.substr(0, 3), "...");
    EXPECT_EQ(kept.substr(kept.size() - 9), "/view.cpp");
    EXPECT_EQ(r.line, 42);
    EXPECT_LE(r.moduleLength, qd::kFrameModuleMax);
    EXPECT_EQ(r.buildIdLength, 64u);
}

// A buffer too small for a line gets a cut, terminated line, never more.
TEST(FrameLine, SmallBuffersStayTerminated) {
    const auto f = Frame("/lib/x.so", "function", "/src/x.c", 1);
    for (std::size_t size = 1; size < 40; ++size) {
        char buf[64];
        std::memset(buf, 'X', sizeof buf);
        const std::size_t n = qd::FormatFrameLine(buf, size, 0, *f, true, "\n");
        EXPECT_LT(n, size);
        EXPECT_EQ(buf[n], '\0');
        EXPECT_EQ(buf[size], 'X');
    }
}

TEST(FrameLine, OtherLinesAreNoFrames) {
    const char* lines[] = {
        "",
        "    #",
        "    #x 0x1 a+0x1",
        "    #1 0x a+0x1",
        "    #1 0x12 a+0x",
        "    #1 0x12 +0x1",
        "   #1 0x12 a+0x1",
        "12/24/26 20:50:15 ASSERT    1, chain.c, line 2. MESSAGE: v > 100",
        "    #1 0x12 a-0x1",
    };
    for (const char* l : lines) {
        qd::FrameFields r;
        EXPECT_FALSE(qd::ParseFrameLine(l, std::strlen(l), &r)) << l;
    }
}

// ---- The box --------------------------------------------------------------------------------

__attribute__((noinline)) int MarkedFunction(int v) { return v * 3 + 1; }

// A stack of this program's own code (the library's frames are its own here, so none would be
// captured): described into a message's bytes and appended below a text that leaves every
// amount of room.
TEST(BoxFrames, NeverOverrunTheBoxBuffer) {
    qd::platform::CallStack stack;
    stack.count = qd::platform::kMaxStackFrames;
    for (void*& frame : stack.frames)
        frame = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(&MarkedFunction) + 4);
    qd::Message message{"a.cpp", 1, "x", KIND_ASSERT, false, &stack, nullptr, 0, {"", "", 0}};
    qd::MessageBytes bytes;
    bytes.Build(message);
    static char box[qd::kDialogTextSize + 16];
    for (std::size_t used :
         {std::size_t{0}, std::size_t{100}, std::size_t{qd::kDialogTextSize - 200},
          std::size_t{qd::kDialogTextSize - 20}, std::size_t{qd::kDialogTextSize - 1}}) {
        std::memset(box, 'X', sizeof box);
        std::memset(box, 't', used);
        box[used] = '\0';
        qd::AppendStackToBox({bytes.boxFrames(), bytes.boxFramesLength(), stack.count, true}, box,
                             qd::kDialogTextSize, used);
        const std::size_t length = std::strlen(box);
        EXPECT_LT(length, static_cast<std::size_t>(qd::kDialogTextSize));
        EXPECT_EQ(box[qd::kDialogTextSize], 'X');
        const std::string added(box + used, length - used);
        if (used == 0) {
            EXPECT_EQ(added.substr(0, 13), "\nCall stack:\n") << added;
            EXPECT_NE(added.find("#7 "), std::string::npos) << added;
            EXPECT_EQ(added.find("#8 "), std::string::npos) << added;
#ifdef _WIN32
            // DbgHelp reads no DWARF of a mingw program: module and offset.
            EXPECT_NE(added.find("#0 qd_unit_tests.exe+0x"), std::string::npos) << added;
#else
            EXPECT_NE(added.find("#0 (anonymous namespace)::MarkedFunction(int) at "
                                 "stack_text_test.cpp:"),
                      std::string::npos)
                << added;
#endif
        }
        // Whole lines only, and whatever room was left, the frames shown and the count of the
        // others make the stack's 32.
        if (!added.empty()) {
            EXPECT_EQ(added.back(), '\n') << added;
            int shown = 0;
            for (std::size_t at = 0; (at = added.find("\n#", at)) != std::string::npos; ++at)
                ++shown;
            const std::string more =
                "... " + std::to_string(32 - shown) + " more frames in the log\n";
            ASSERT_GE(added.size(), more.size());
            EXPECT_EQ(added.substr(added.size() - more.size()), more) << added;
        }
    }
    // Where the message is not logged, the count says no more.
    box[0] = '\0';
    qd::AppendStackToBox({bytes.boxFrames(), bytes.boxFramesLength(), stack.count, false}, box,
                         qd::kDialogTextSize, 0);
    const std::string text(box);
    EXPECT_EQ(text.substr(text.size() - 20), "\n... 24 more frames\n") << text;
}

}  // namespace
