// The bounded copies of cut_text.h.
#include "formats/cut_text.h"

#include <cstring>

namespace qd {

std::size_t CopyCut(std::string_view text, char* buf, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t n = text.size() < size ? text.size() : size - 1;
    if (n > 0) std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    return n;
}

std::size_t CopyCutTail(std::string_view text, char* buf, std::size_t size) {
    if (size > 0 && text.size() >= size) text.remove_prefix(text.size() - (size - 1));
    return CopyCut(text, buf, size);
}

}  // namespace qd
