// The decimal numbers of decimal.h.
#include "formats/decimal.h"

namespace qd {

std::size_t FormatUnsignedDecimal(char* buf, unsigned long long value) {
    char reversed[kDecimalMax];
    std::size_t n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (std::size_t i = 0; i < n; ++i) buf[i] = reversed[n - 1 - i];
    return n;
}

// The magnitude is taken unsigned, so that the most negative value has one too.
std::size_t FormatDecimal(char* buf, long long value) {
    if (value >= 0) return FormatUnsignedDecimal(buf, static_cast<unsigned long long>(value));
    buf[0] = '-';
    const unsigned long long magnitude = 0ULL - static_cast<unsigned long long>(value);
    return 1 + FormatUnsignedDecimal(buf + 1, magnitude);
}

}  // namespace qd
