#include "fixture.h"

#include <cstdlib>

namespace qdtest {

int CounterOf(const std::string& line) {
    // Date and time take 18 characters; the kind word and one blank follow.
    for (const char* word : {"CRITICAL ERROR ", "ASSERT ", "TRACE "}) {
        std::string w(word);
        if (line.compare(18, w.size(), w) == 0) return std::atoi(line.c_str() + 18 + w.size());
    }
    return -1;
}

}  // namespace qdtest
