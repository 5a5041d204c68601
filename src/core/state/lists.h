// The texts the state keeps for the line filters: a list's and a key's fixed buffers, and the
// keys of the locations that reported last. Plain data, so that the state can hold them; what
// they mean and every operation on them is filters/line_list.h.
#ifndef QD_CORE_STATE_LISTS_H
#define QD_CORE_STATE_LISTS_H

#include <cstddef>

namespace qd {

constexpr std::size_t kLineListSize = 1000;  // 999 characters and the terminator
constexpr std::size_t kLineKeySize = 264;    // 263 characters and the terminator

struct LineList {
    char text[kLineListSize];
};

struct LineKey {
    char text[kLineKeySize];
};

// A location's key, built once and reused while the same location reports again (a loop
// hitting one assertion): a repeat costs one comparison of the path instead of building the key.
// The caller owns it; a path of kLineKeySize characters or more is not kept.
struct LocationKey {
    char path[kLineKeySize];  // the path the key was built from, when kept
    int line;
    bool kept;
    LineKey key;
    std::size_t length;
    // Where each list last held the key: looked at first, so that a repeat finds its entry
    // again without a search. Any value is safe; it is only a first guess.
    std::size_t includeHint, excludeHint, forceHint;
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
