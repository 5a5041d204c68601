// Standard output and standard error of qddiag. Every result goes out through Print, so that a
// write that fails is noticed (the command then ends with status 1 and says why, never 0), and
// a text taken from a file reaches a terminal only as the library's boxes show it
// (formats/shown_text.h: controls, NUL among them, as '?'). Output that is not a terminal gets
// the bytes as they are: a file or a pipe is read by programs, which want the log's own bytes,
// and no terminal interprets them there.
#ifndef QDDIAG_OUTPUT_H
#define QDDIAG_OUTPUT_H

#include <cstdio>
#include <string>
#include <string_view>

namespace qddiag {

// Writes the bytes to standard output. After a failed write nothing more is written.
void Print(std::string_view text);
void PrintLine(std::string_view text);

// A text from a file or the user as standard output may take it: on a terminal with its
// controls as '?', elsewhere as it is.
std::string Shown(std::string_view text);
// The same for standard error.
std::string ShownOnStderr(std::string_view text);

// Hands what was printed on to the system now (for --follow), noticing a failure.
void FlushOutput();

// Whether a write to standard output has failed.
bool OutputFailed();

// The end of a command: standard output flushed and closed. Returns status, or, when any write
// failed, 1 after saying so on standard error.
int FinishOutput(int status);

}  // namespace qddiag

#endif
