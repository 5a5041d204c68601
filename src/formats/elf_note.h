// A module's GNU build id, as its ELF notes hold it: the one reader of the library, which reads the
// notes of a loaded module in memory, and of the companion tool, which reads them from a module's
// file, so that both find the same id in the same notes. Pure bytes, no system call.
//
// A note segment is a run of notes, each three 32-bit words (the owner's name size, the
// descriptor's size, the type), then the name; the descriptor and the next note start at the
// segment's alignment from the note's start, as the loader reads them (in a segment aligned to 8,
// that is not the name's size padded on its own). The build id is the descriptor of the note of
// type NT_GNU_BUILD_ID (3) whose owner is "GNU".
#ifndef QD_FORMATS_ELF_NOTE_H
#define QD_FORMATS_ELF_NOTE_H

#include <cstddef>

namespace qd {

// The longest build id kept; a linker's are 8 to 20 bytes.
constexpr std::size_t kMaxBuildIdSize = 32;

// A build id inside the notes it was found in; size 0 when there is none.
struct BuildIdNote {
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
};

// The build id among the size bytes of notes, one note segment whose alignment is 8 or else taken
// as 4, and whose words are little-endian or else big-endian: the file's byte order, or the
// process's own for a module it has loaded. An id of 1 to kMaxBuildIdSize bytes, or none when no
// note gives one before a note that runs past the end.
BuildIdNote FindBuildIdNote(const unsigned char* notes, std::size_t size, std::size_t alignment,
                            bool littleEndian);

}  // namespace qd

#endif
