// The lines of a file read in chunks, so that what qddiag keeps of a log is bounded by what it
// is asked (one line, a table of locations), never by the file's size. Lines end as the
// library's reader ends them (formats/log_line.h, TakeLogLine): at an LF, without it and one CR
// before it. A line longer than kMaxLineLength is read as its first kMaxLineLength bytes; the
// rest of it is passed over.
#ifndef QDDIAG_LINE_READER_H
#define QDDIAG_LINE_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input_file.h"

namespace qddiag {

constexpr std::size_t kMaxLineLength = 1024 * 1024;

class LineReader {
public:
    // Reads file from offset on. keepPartial: a last line without its LF is not taken (it is
    // not finished yet, for --follow), unless it is already longer than kMaxLineLength.
    LineReader(InputFile* file, std::uint64_t offset, bool keepPartial = false);

    // The next line; false at the end or when the file cannot be read (failed()). The view
    // lasts until the next call.
    bool Next(std::string_view* line);

    std::size_t number() const { return number_; }   // of the last line taken, from 1
    std::uint64_t offset() const { return taken_; }  // where the lines taken end in the file
    std::size_t cutLines() const { return cut_; }    // lines longer than kMaxLineLength
    bool lastCut() const { return lastCut_; }        // the last line taken was one of them
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

private:
    bool Fill();
    InputFile* file_;
    bool keepPartial_;
    std::vector<char> chunk_;
    std::size_t begin_ = 0, end_ = 0;  // the unread part of chunk_
    std::uint64_t read_ = 0;           // the file's offset after chunk_
    std::uint64_t taken_ = 0;
    std::string line_;  // a line that spans chunks
    std::size_t number_ = 0;
    std::size_t cut_ = 0;
    bool lastCut_ = false;
    std::string error_;
};

}  // namespace qddiag

#endif
