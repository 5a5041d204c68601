// The build id among a note segment's notes, as both the library (a loaded module's notes) and
// qddiag (a module's file) read it: after other notes, in either alignment and byte order, and
// none from a note that runs past the segment's end or is not the GNU build id.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/elf_note.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Note {
    std::string owner;  // with its NUL, as a note's name is
    std::uint32_t type;
    Bytes descriptor;
};

void PutWord(Bytes* out, std::uint32_t value, bool little) {
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<unsigned char>(value >> (8 * (little ? i : 3 - i))));
}

void Pad(Bytes* out, std::size_t alignment) {
    while (out->size() % alignment != 0) out->push_back(0);
}

Bytes Segment(const std::vector<Note>& notes, std::size_t alignment, bool little) {
    Bytes out;
    for (const Note& n : notes) {
        PutWord(&out, static_cast<std::uint32_t>(n.owner.size() + 1), little);
        PutWord(&out, static_cast<std::uint32_t>(n.descriptor.size()), little);
        PutWord(&out, n.type, little);
        out.insert(out.end(), n.owner.begin(), n.owner.end());
        out.push_back(0);
        Pad(&out, alignment);
        out.insert(out.end(), n.descriptor.begin(), n.descriptor.end());
        Pad(&out, alignment);
    }
    return out;
}

Bytes Found(const Bytes& segment, std::size_t alignment, bool little) {
    const qd::BuildIdNote id =
        qd::FindBuildIdNote(segment.data(), segment.size(), alignment, little);
    return Bytes(id.bytes, id.bytes + id.size);
}

const Bytes kId = {0xde, 0xad, 0xbe, 0xef, 0x01, 0x02, 0x03, 0x04, 0x05};
const Note kBuildId = {"GNU", 3, kId};
const Note kAbiTag = {"GNU", 1, {0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}};
const Note kOtherOwner = {"Go", 3, {1, 2, 3, 4}};

TEST(ElfNote, TheBuildIdIsFoundAfterOtherNotesInEitherAlignmentAndByteOrder) {
    for (std::size_t alignment : {4u, 8u}) {
        for (bool little : {true, false}) {
            SCOPED_TRACE(std::to_string(alignment) + (little ? " little" : " big"));
            EXPECT_EQ(Found(Segment({kBuildId}, alignment, little), alignment, little), kId);
            EXPECT_EQ(Found(Segment({kAbiTag, kOtherOwner, kBuildId}, alignment, little), alignment,
                            little),
                      kId);
        }
    }
}

TEST(ElfNote, NoBuildIdWhereNoNoteIsOneOrANoteRunsPastTheEnd) {
    const Bytes whole = Segment({kAbiTag, kBuildId}, 4, true);
    const struct {
        const char* what;
        Bytes segment;
    } cases[] = {
        {"no notes", {}},
        {"other notes only", Segment({kAbiTag, kOtherOwner}, 4, true)},
        {"an empty id", Segment({{"GNU", 3, {}}}, 4, true)},
        {"an id longer than kept",
         Segment({{"GNU", 3, Bytes(qd::kMaxBuildIdSize + 1, 7)}}, 4, true)},
        {"the id cut by the end", Bytes(whole.begin(), whole.end() - 4)},
        {"a header cut by the end", Bytes(whole.begin(), whole.begin() + 8)},
        // A size near 4 GiB, which padding must not wrap to a small one.
        {"a name of 4 GiB",
         [] {
             Bytes b;
             PutWord(&b, 0xfffffffdu, true);
             PutWord(&b, 0, true);
             PutWord(&b, 3, true);
             b.resize(32, 0);
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(Found(c.segment, 4, true).empty());
    }
    // Read in the other byte order, the sizes are not the notes' own.
    EXPECT_TRUE(Found(Segment({kBuildId}, 4, true), 4, false).empty());
}

}  // namespace
