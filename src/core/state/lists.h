// The texts the state keeps for the line filters: a list's and a key's fixed buffers, and the
// keys of the locations that reported last. Plain data, so that the state can hold them; what
// they mean and every operation on them is filters/line_list.h.
#ifndef QD_CORE_STATE_LISTS_H
#define QD_CORE_STATE_LISTS_H

#include <cstddef>
#include <cstdint>

namespace qd {

constexpr std::size_t kLineListSize = 1000;  // 999 characters and the terminator
constexpr std::size_t kLineKeySize = 264;    // 263 characters and the terminator

// A list's text is written only by the functions of filters/line_list.h, and each of them gives
// the list a new version: a number from one counter of the process, so that a version names one
// text wherever it is seen (a copied list takes its version along with its text). 0: a list
// never written that way, whose version says nothing.
struct LineList {
    char text[kLineListSize];
    std::uint64_t version;
};

struct LineKey {
    char text[kLineKeySize];
};

// What a list said of a location: whether the list holds its key, for the version of the list
// it said so of (0: not asked yet), and where it held it.
struct ListAnswer {
    std::uint64_t version;
    bool has;
    // Where the list last held the key: looked at first when the list has changed, so that
    // a repeat finds its entry again without a search. Any value is safe; it is only a guess.
    std::size_t hint;
};

// A location's key, built once and reused while the same location reports again (a loop
// hitting one assertion): a repeat costs one comparison of the path instead of building the key,
// and the lists' answers for it stand while the lists keep their versions.
// The caller owns it; a path of kLineKeySize characters or more is not kept.
struct LocationKey {
    char path[kLineKeySize];  // the path the key was built from, when kept
    int line;
    bool kept;
    LineKey key;
    std::size_t length;
    ListAnswer include, exclude, force;
};

// The keys of the few locations that reported last: locations that take turns (a loop that
// checks several things) each find their key, and their places in the lists, again.
constexpr std::size_t kRecentLocations = 4;
struct RecentLocations {
    LocationKey slot[kRecentLocations];
    unsigned next;  // the slot the next new location takes: the oldest
};

}  // namespace qd

#endif
