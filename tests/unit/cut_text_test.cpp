// The bounded copy into a fixed buffer: a text that fits, one that fits exactly, one a byte too
// long, a buffer of one byte, and the tail of a path; never a byte written past the buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "formats/cut_text.h"

namespace {

// The copy into size bytes of a larger buffer filled with a mark, so that a byte written past
// size shows.
struct Copied {
    std::string text;
    std::size_t returned;
    bool pastTheEnd;
};

Copied Copy(std::size_t (*copy)(std::string_view, char*, std::size_t), std::string_view text,
            std::size_t size) {
    char buf[32];
    std::memset(buf, '#', sizeof buf);
    const std::size_t n = copy(text, buf, size);
    bool past = false;
    for (std::size_t i = size; i < sizeof buf; ++i) past = past || buf[i] != '#';
    return {size > 0 ? std::string(buf) : std::string(), n, past};
}

TEST(CutText, CopiesKeepTheHeadOrTheTailAndAlwaysEndInANul) {
    const struct {
        std::string_view text;
        std::size_t size;
        std::string_view head;
        std::string_view tail;
    } cases[] = {
        {"name", 8, "name", "name"},
        {"name", 5, "name", "name"},  // fits exactly, with its terminator
        {"name", 4, "nam", "ame"},    // one byte too long
        {"/usr/src/file.cpp", 9, "/usr/src", "file.cpp"},
        {"name", 1, "", ""},  // room for the terminator only
        {"", 4, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.size));
        const Copied head = Copy(&qd::CopyCut, c.text, c.size);
        EXPECT_EQ(head.text, c.head);
        EXPECT_EQ(head.returned, c.head.size());
        EXPECT_FALSE(head.pastTheEnd);
        const Copied tail = Copy(&qd::CopyCutTail, c.text, c.size);
        EXPECT_EQ(tail.text, c.tail);
        EXPECT_EQ(tail.returned, c.tail.size());
        EXPECT_FALSE(tail.pastTheEnd);
    }
}

TEST(CutText, ABufferOfNoBytesIsNotWritten) {
    const Copied head = Copy(&qd::CopyCut, "name", 0);
    EXPECT_EQ(head.returned, 0u);
    EXPECT_FALSE(head.pastTheEnd);
    const Copied tail = Copy(&qd::CopyCutTail, "name", 0);
    EXPECT_EQ(tail.returned, 0u);
    EXPECT_FALSE(tail.pastTheEnd);
}

}  // namespace
