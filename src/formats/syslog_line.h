// The syslog line of RFC 5424, which the library sends to /dev/log where there is no journal:
//   <PRI>1 TIMESTAMP HOSTNAME APP-NAME PROCID MSGID [qd@32473 kind=".." counter=".." file=".."
//   line=".." log=".." dropped=".."] MSG
// PRI is the user facility's (1) with the record's severity; TIMESTAMP the UTC time to the
// microsecond ("2026-01-05T10:11:12.123456Z"); MSGID the kind's word with '_' for its blank;
// the structured data holds the record's fields (dropped only when the system log did not take
// records just before this one), under the SD-ID of the number reserved for documentation,
// since the library has no enterprise number of its own; MSG is the text, then an LF and the
// frame lines when the message carries its stack. The header's fields keep to printable ASCII
// (anything else becomes '_', an empty field "-"), the values of the structured data to UTF-8
// with '"', '\' and ']' escaped (any other byte, or control byte, becomes '?'); MSG is the
// text's bytes as they are. Written here only, for the POSIX backend (posix/system_log/) and
// the tests. Pure text, no system call and no allocation.
#ifndef QD_FORMATS_SYSLOG_LINE_H
#define QD_FORMATS_SYSLOG_LINE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/byte_pieces.h"
#include "formats/system_log_record.h"

namespace qd {

// The whole line at most: what syslog daemons take from the local socket by default.
constexpr std::size_t kSyslogLineMax = 8192;
// The head: everything before MSG, the structured data's values cut to their bounds.
constexpr std::size_t kSyslogHeadMax = 2048;
// The SD-ID of the structured data.
extern const char kSyslogSdId[];  // "qd@32473"

// A moment in UTC, from the seconds and microseconds since 1970 (the proleptic Gregorian
// calendar, without the C library's time zone code or lock).
struct UtcTime {
    int year, month, day, hour, minute, second, microsecond;
};
UtcTime UtcFromUnixTime(std::int64_t seconds, long microseconds);

// The line of one record as pieces: the head in the line's own room, then the text and the
// frames where they lie, cut so that the whole stays within kSyslogLineMax.
class SyslogLine {
public:
    void LayOut(const SystemLogRecord& record, const UtcTime& time, std::string_view host, long pid,
                unsigned long dropped);

    const BytePiece* pieces() const { return pieces_; }
    std::size_t count() const { return count_; }
    std::size_t size() const;

private:
    void Push(const void* data, std::size_t size);

    char head_[kSyslogHeadMax];
    BytePiece pieces_[4];
    std::size_t count_ = 0;
};

}  // namespace qd

#endif
