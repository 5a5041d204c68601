// The shape of a box's text where it holds what a client gave: the expression (or a report's
// message) broken into lines of bounded length and cut after a bounded number of them, so that
// no box grows past the screen, whatever the box shows it on (a window, a terminal, standard
// error). Pure text, no platform calls and no state.
#ifndef QD_FORMATS_BOX_TEXT_H
#define QD_FORMATS_BOX_TEXT_H

#include <cstddef>

namespace qd {

constexpr std::size_t kBoxLineMax = 80;         // characters of a line of the expression
constexpr std::size_t kBoxExpressionLines = 6;  // lines of it at most
// The most the shaped expression takes, its terminator included.
constexpr std::size_t kBoxExpressionRoom = kBoxExpressionLines * (kBoxLineMax + 1) + 1;

// Writes text as the box shows it into out (size bytes, at least 1; terminated): a line longer
// than kBoxLineMax characters (the first one kBoxLineMax - firstUsed, for what stands before it
// on its line) is broken at its last blank in the second half of the room, which is left out,
// or else after the last path separator there ('/' or '\'), or else inside its word, never
// inside a UTF-8 character; after kBoxExpressionLines lines the text is cut, and its last line
// ends in "...". A text that fits is written as it is. Returns the length written.
std::size_t ShapeBoxExpression(const char* text, std::size_t firstUsed, char* out,
                               std::size_t size);

}  // namespace qd

#endif
