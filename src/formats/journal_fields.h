// The journal's native protocol, written and read here only: one datagram per record, made of
// fields, each either
//   NAME=value LF                                  a value without LF, control byte or bad UTF-8
//   NAME LF <length, 64-bit little endian> value LF   any other value, byte for byte
// The library lays its records out with it as pieces for one gathering send, the caller's texts
// not copied (the POSIX backend, posix/system_log/); the tests and the benchmark read datagrams
// back with it. Pure text, no system call and no allocation.
//
// A record's fields: MESSAGE (the text part of the log line), PRIORITY (its severity),
// CODE_FILE, CODE_LINE, SYSLOG_IDENTIFIER (the program), QD_KIND (the log's word for the kind),
// QD_COUNTER, QD_LOG (the log's path), QD_FRAMES (the frame lines, when the message carries its
// stack) and QD_DROPPED (how many records the system log did not take just before this one, when
// any). A value longer than its bound is cut, at a UTF-8 character's start where it is UTF-8.
#ifndef QD_FORMATS_JOURNAL_FIELDS_H
#define QD_FORMATS_JOURNAL_FIELDS_H

#include <cstddef>
#include <string_view>

#include "formats/byte_pieces.h"
#include "formats/system_log_record.h"

namespace qd {

// The bounds of the values: the whole datagram stays well below the smallest send buffer a
// datagram socket has by default (about 208 KiB), so that it never needs a file descriptor passed
// beside it, as an entry too large for one datagram would.
constexpr std::size_t kJournalTextMax = 48 * 1024;    // MESSAGE
constexpr std::size_t kJournalFramesMax = 32 * 1024;  // QD_FRAMES
constexpr std::size_t kJournalNameMax = 4 * 1024;     // CODE_FILE, QD_LOG, SYSLOG_IDENTIFIER

// Whether a value goes in the binary form: it holds an LF, another control byte (C0 or DEL), or
// is not well-formed UTF-8.
bool NeedsBinaryForm(std::string_view value);

// A datagram being laid out: pieces that point at the values, and a small room of its own for
// the numbers, the separators and the binary form's lengths.
class JournalDatagram {
public:
    static constexpr std::size_t kMaxPieces = 64;

    // Adds one field. name is a valid field name (upper-case letters, digits and '_', not
    // starting with '_' or a digit) that outlives the datagram, and so does value. False, with
    // nothing added, when the pieces or the datagram's own room are used up.
    bool Add(const char* name, std::string_view value);
    bool AddNumber(const char* name, long long value);
    bool AddCount(const char* name, unsigned long long value);

    const BytePiece* pieces() const { return pieces_; }
    std::size_t count() const { return count_; }
    std::size_t size() const { return size_; }  // the bytes of all pieces

private:
    void Push(const void* data, std::size_t size);
    char* Room(std::size_t size);

    BytePiece pieces_[kMaxPieces];
    std::size_t count_ = 0;
    std::size_t size_ = 0;
    char room_[256];
    std::size_t used_ = 0;
};

// The record's fields into d, in the order above; dropped 0 adds no QD_DROPPED.
void LayOutJournalRecord(const SystemLogRecord& record, unsigned long dropped, JournalDatagram* d);

// ---- Reading ---------------------------------------------------------------------------------

enum class JournalRead { kField, kEnd, kMalformed };

// Takes the next field off the front of *datagram: kField with *name and *value viewing it,
// kEnd when nothing is left, kMalformed (with *datagram left as it was) when the rest is no
// field of either form.
JournalRead TakeJournalField(std::string_view* datagram, std::string_view* name,
                             std::string_view* value);

}  // namespace qd

#endif
