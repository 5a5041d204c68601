// Numbers in decimal without the C library's formatting: no locale, no lock, no allocation, so
// that a text made of them may be made in a signal handler (a crash's record for the system
// log). Pure text, no system call.
#ifndef QD_FORMATS_DECIMAL_H
#define QD_FORMATS_DECIMAL_H

#include <cstddef>

namespace qd {

// The most a number takes: a sign and twenty digits.
constexpr std::size_t kDecimalMax = 21;

// Writes value into buf (at least kDecimalMax bytes, not terminated); returns its length.
std::size_t FormatDecimal(char* buf, long long value);
std::size_t FormatUnsignedDecimal(char* buf, unsigned long long value);

}  // namespace qd

#endif
