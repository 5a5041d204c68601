// The journal's native protocol of journal_fields.h.
#include "formats/journal_fields.h"

#include <cstdint>
#include <cstring>

#include "formats/decimal.h"
#include "formats/utf8.h"

namespace qd {

namespace {

constexpr char kEquals[] = "=";
constexpr char kNewline[] = "\n";
constexpr std::size_t kLengthBytes = 8;

bool IsControlByte(unsigned char u) { return u < 0x20 || u == 0x7F; }

// A value cut to max bytes, at a character's start where it is UTF-8.
std::string_view Bounded(std::string_view value, std::size_t max) {
    if (value.size() <= max) return value;
    return value.substr(0, CutAtCharacter(value, max));
}

std::string_view Text(const char* s) { return std::string_view(s != nullptr ? s : ""); }

}  // namespace

bool NeedsBinaryForm(std::string_view value) {
    for (char c : value)
        if (IsControlByte(static_cast<unsigned char>(c))) return true;
    return !IsUtf8(value);
}

void JournalDatagram::Push(const void* data, std::size_t size) {
    pieces_[count_++] = BytePiece{data, size};
    size_ += size;
}

char* JournalDatagram::Room(std::size_t size) {
    if (sizeof room_ - used_ < size) return nullptr;
    char* at = room_ + used_;
    used_ += size;
    return at;
}

// Four pieces in the text form, five in the binary one; an empty value has no piece of its own.
bool JournalDatagram::Add(const char* name, std::string_view value) {
    const bool binary = NeedsBinaryForm(value);
    if (kMaxPieces - count_ < 5) return false;
    char* length = nullptr;
    if (binary) {
        length = Room(kLengthBytes);
        if (length == nullptr) return false;
        std::uint64_t n = value.size();
        for (std::size_t i = 0; i < kLengthBytes; ++i, n >>= 8)
            length[i] = static_cast<char>(n & 0xFF);
    }
    Push(name, std::strlen(name));
    if (binary) {
        Push(kNewline, 1);
        Push(length, kLengthBytes);
    } else {
        Push(kEquals, 1);
    }
    if (!value.empty()) Push(value.data(), value.size());
    Push(kNewline, 1);
    return true;
}

bool JournalDatagram::AddNumber(const char* name, long long value) {
    char* kept = Room(kDecimalMax);
    if (kept == nullptr) return false;
    return Add(name, std::string_view(kept, FormatDecimal(kept, value)));
}

bool JournalDatagram::AddCount(const char* name, unsigned long long value) {
    char* kept = Room(kDecimalMax);
    if (kept == nullptr) return false;
    return Add(name, std::string_view(kept, FormatUnsignedDecimal(kept, value)));
}

// Ten fields take at most 50 pieces, and their four numbers and six lengths at most 132 bytes
// of the datagram's own room: every one of them fits.
void LayOutJournalRecord(const SystemLogRecord& r, unsigned long dropped, JournalDatagram* d) {
    d->Add("MESSAGE", Bounded(std::string_view(r.text, r.textLength), kJournalTextMax));
    d->AddNumber("PRIORITY", r.severity);
    d->Add("CODE_FILE", Bounded(Text(r.path), kJournalNameMax));
    d->AddNumber("CODE_LINE", r.line);
    d->Add("SYSLOG_IDENTIFIER", Bounded(Text(r.program), kJournalNameMax));
    d->Add("QD_KIND", Bounded(Text(r.kindWord), kJournalNameMax));
    d->AddNumber("QD_COUNTER", r.counter);
    d->Add("QD_LOG", Bounded(Text(r.logPath), kJournalNameMax));
    if (r.framesLength != 0)
        d->Add("QD_FRAMES", Bounded(std::string_view(r.frames, r.framesLength), kJournalFramesMax));
    if (dropped != 0) d->AddCount("QD_DROPPED", dropped);
}

// ---- Reading ---------------------------------------------------------------------------------

JournalRead TakeJournalField(std::string_view* datagram, std::string_view* name,
                             std::string_view* value) {
    std::string_view rest = *datagram;
    if (rest.empty()) return JournalRead::kEnd;
    const std::size_t end = rest.find_first_of("=\n");
    if (end == 0 || end == std::string_view::npos) return JournalRead::kMalformed;
    *name = rest.substr(0, end);
    if (rest[end] == '=') {
        const std::size_t lf = rest.find('\n', end + 1);
        if (lf == std::string_view::npos) return JournalRead::kMalformed;
        *value = rest.substr(end + 1, lf - end - 1);
        *datagram = rest.substr(lf + 1);
        return JournalRead::kField;
    }
    rest.remove_prefix(end + 1);
    if (rest.size() < kLengthBytes) return JournalRead::kMalformed;
    std::uint64_t length = 0;
    for (std::size_t i = kLengthBytes; i-- > 0;)
        length = (length << 8) | static_cast<unsigned char>(rest[i]);
    rest.remove_prefix(kLengthBytes);
    if (length >= rest.size() || rest[length] != '\n') return JournalRead::kMalformed;
    *value = rest.substr(0, length);
    *datagram = rest.substr(length + 1);
    return JournalRead::kField;
}

}  // namespace qd
