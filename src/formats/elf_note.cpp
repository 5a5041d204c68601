// The GNU build id among an ELF note segment's notes (elf_note.h).
#include "formats/elf_note.h"

#include <cstdint>
#include <cstring>

namespace qd {

namespace {

constexpr std::size_t kNoteHeader = 12;       // three 32-bit words
constexpr std::uint32_t kGnuBuildIdType = 3;  // NT_GNU_BUILD_ID
constexpr char kGnuOwner[] = "GNU";           // with its NUL: 4 bytes

std::uint32_t Word(const unsigned char* at, bool littleEndian) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | at[littleEndian ? 3 - i : i];
    return value;
}

// Offsets as 64-bit numbers, so that a size near 4 GiB cannot wrap.
std::uint64_t Padded(std::uint64_t offset, std::size_t alignment) {
    return (offset + alignment - 1) & ~std::uint64_t{alignment - 1};
}

bool IsBuildId(const unsigned char* note, std::uint32_t nameSize, std::uint32_t idSize,
               bool littleEndian) {
    return Word(note + 8, littleEndian) == kGnuBuildIdType && nameSize == sizeof kGnuOwner &&
           std::memcmp(note + kNoteHeader, kGnuOwner, sizeof kGnuOwner) == 0 && idSize > 0 &&
           idSize <= kMaxBuildIdSize;
}

}  // namespace

BuildIdNote FindBuildIdNote(const unsigned char* notes, std::size_t size, std::size_t alignment,
                            bool littleEndian) {
    if (alignment != 8) alignment = 4;
    std::size_t at = 0;
    while (size - at >= kNoteHeader) {
        const unsigned char* note = notes + at;
        const std::uint64_t left = size - at;
        const std::uint32_t nameSize = Word(note, littleEndian);
        const std::uint32_t idSize = Word(note + 4, littleEndian);
        const std::uint64_t idAt = Padded(kNoteHeader + std::uint64_t{nameSize}, alignment);
        if (idAt > left || idSize > left - idAt) return {};
        if (IsBuildId(note, nameSize, idSize, littleEndian))
            return {note + idAt, static_cast<std::size_t>(idSize)};
        const std::uint64_t next = Padded(idAt + idSize, alignment);
        if (next >= left) return {};
        at += static_cast<std::size_t>(next);
    }
    return {};
}

}  // namespace qd
