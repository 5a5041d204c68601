// Reading lines in chunks of the file, with a bound on each line.
#include "line_reader.h"

#include <cstring>

namespace qddiag {

namespace {

constexpr std::size_t kChunk = 256 * 1024;

std::string_view WithoutCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

LineReader::LineReader(InputFile* file, std::uint64_t offset, bool keepPartial)
    : file_(file), keepPartial_(keepPartial), chunk_(kChunk), read_(offset), taken_(offset) {}

bool LineReader::Fill() {
    const long long n = file_->ReadAt(read_, chunk_.data(), chunk_.size(), &error_);
    if (n <= 0) return false;
    begin_ = 0;
    end_ = static_cast<std::size_t>(n);
    read_ += static_cast<std::uint64_t>(n);
    return true;
}

bool LineReader::Next(std::string_view* line) {
    line_.clear();
    lastCut_ = false;
    std::uint64_t length = 0;  // of the line so far, in the file
    for (;;) {
        if (begin_ == end_ && !Fill()) {
            // The end: a last line without its LF, unless it is still being written.
            const bool finished = !keepPartial_ || length > kMaxLineLength;
            if (length == 0 || failed() || !finished) return false;
            taken_ += length;
            ++number_;
            lastCut_ = length > kMaxLineLength;
            if (lastCut_) ++cut_;
            *line = WithoutCr(line_);
            return true;
        }
        const char* start = chunk_.data() + begin_;
        const std::size_t left = end_ - begin_;
        const void* lf = std::memchr(start, '\n', left);
        const std::size_t n =
            lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : left;
        begin_ += n;
        if (lf != nullptr && length == 0 && n <= kMaxLineLength) {
            // The whole line lies in the chunk: no copy.
            ++begin_;
            taken_ += n + 1;
            ++number_;
            *line = WithoutCr(std::string_view(start, n));
            return true;
        }
        if (line_.size() < kMaxLineLength)
            line_.append(start, std::min(n, kMaxLineLength - line_.size()));
        length += n;
        if (lf != nullptr) {
            ++begin_;
            taken_ += length + 1;
            ++number_;
            lastCut_ = length > kMaxLineLength;
            if (lastCut_) ++cut_;
            // A CR that ended a cut line is not in what was kept.
            *line = length > kMaxLineLength ? std::string_view(line_) : WithoutCr(line_);
            return true;
        }
    }
}

}  // namespace qddiag
