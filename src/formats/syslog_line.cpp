// The RFC 5424 line of syslog_line.h.
#include "formats/syslog_line.h"

#include "formats/decimal.h"
#include "formats/utf8.h"

namespace qd {

const char kSyslogSdId[] = "qd@32473";

namespace {

constexpr int kFacilityUser = 1;
constexpr std::size_t kHostMax = 255;  // the header fields' bounds in RFC 5424
constexpr std::size_t kAppNameMax = 48;
constexpr std::size_t kMsgIdMax = 32;
constexpr std::size_t kSdPathMax = 256;  // the last bytes of a path kept in a value
constexpr std::size_t kSdWordMax = 32;

// Writes into the head's room and never past it: what does not fit is left out.
class HeadWriter {
public:
    HeadWriter(char* buf, std::size_t size) : buf_(buf), size_(size) {}
    void Put(char c) {
        if (length_ < size_) buf_[length_++] = c;
    }
    void Put(std::string_view s) {
        for (char c : s) Put(c);
    }
    void Number(long long value) {
        char digits[kDecimalMax];
        Put(std::string_view(digits, FormatDecimal(digits, value)));
    }
    void TwoDigits(int value, char after) {
        Put(static_cast<char>('0' + value / 10 % 10));
        Put(static_cast<char>('0' + value % 10));
        if (after != '\0') Put(after);
    }
    std::size_t length() const { return length_; }

private:
    char* buf_;
    std::size_t size_;
    std::size_t length_ = 0;
};

// A header field: printable ASCII but the blank, '_' for any other byte, "-" when empty.
void HeaderField(HeadWriter* w, std::string_view s, std::size_t max) {
    if (s.empty()) return w->Put('-');
    for (std::size_t i = 0; i < s.size() && i < max; ++i) {
        const unsigned char u = static_cast<unsigned char>(s[i]);
        w->Put(u > 0x20 && u < 0x7F ? static_cast<char>(u) : '_');
    }
}

// A parameter's value: UTF-8 characters whole, '"', '\' and ']' escaped, every control byte
// and every byte outside UTF-8 as '?'.
void SdValue(HeadWriter* w, std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char u = static_cast<unsigned char>(s[i]);
        const std::size_t n = u >= 0x80 ? Utf8SequenceLength(s, i) : 1;
        if (n > 1) {
            w->Put(s.substr(i, n));
        } else if (u < 0x20 || u >= 0x7F) {
            w->Put('?');
        } else {
            if (u == '"' || u == '\\' || u == ']') w->Put('\\');
            w->Put(static_cast<char>(u));
        }
        i += n > 0 ? n : 1;
    }
}

void SdParam(HeadWriter* w, const char* name, std::string_view value) {
    w->Put(' ');
    w->Put(name);
    w->Put("=\"");
    SdValue(w, value);
    w->Put('"');
}

void SdNumber(HeadWriter* w, const char* name, long long value) {
    char digits[kDecimalMax];
    SdParam(w, name, std::string_view(digits, FormatDecimal(digits, value)));
}

void SdCount(HeadWriter* w, const char* name, unsigned long value) {
    char digits[kDecimalMax];
    SdParam(w, name, std::string_view(digits, FormatUnsignedDecimal(digits, value)));
}

std::string_view Text(const char* s) { return std::string_view(s != nullptr ? s : ""); }

std::string_view LastBytes(std::string_view s, std::size_t max) {
    return s.size() > max ? s.substr(s.size() - max) : s;
}

void Timestamp(HeadWriter* w, const UtcTime& t) {
    w->Number(t.year);
    w->Put('-');
    w->TwoDigits(t.month, '-');
    w->TwoDigits(t.day, 'T');
    w->TwoDigits(t.hour, ':');
    w->TwoDigits(t.minute, ':');
    w->TwoDigits(t.second, '.');
    for (int scale = 100000; scale >= 1; scale /= 10)
        w->Put(static_cast<char>('0' + t.microsecond / scale % 10));
    w->Put('Z');
}

// The kind's word with '_' for its blank: "CRITICAL_ERROR".
void MsgId(HeadWriter* w, std::string_view word) { HeaderField(w, word, kMsgIdMax); }

void StructuredData(HeadWriter* w, const SystemLogRecord& r, unsigned long dropped) {
    w->Put('[');
    w->Put(kSyslogSdId);
    SdParam(w, "kind", Text(r.kindWord).substr(0, kSdWordMax));
    SdNumber(w, "counter", r.counter);
    SdParam(w, "file", LastBytes(Text(r.path), kSdPathMax));
    SdNumber(w, "line", r.line);
    SdParam(w, "log", LastBytes(Text(r.logPath), kSdPathMax));
    if (dropped != 0) SdCount(w, "dropped", dropped);
    w->Put(']');
}

}  // namespace

// Days since 1970-01-01 to a civil date (H. Hinnant's days_from_civil, inverted), for any
// moment the 64-bit seconds can hold within years that fit an int.
UtcTime UtcFromUnixTime(std::int64_t seconds, long microseconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    UtcTime t{};
    t.year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    t.month = static_cast<int>(month);
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    t.microsecond = static_cast<int>(microseconds < 0 ? 0 : microseconds % 1000000);
    return t;
}

void SyslogLine::Push(const void* data, std::size_t size) {
    if (size != 0) pieces_[count_++] = BytePiece{data, size};
}

std::size_t SyslogLine::size() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < count_; ++i) n += pieces_[i].size;
    return n;
}

void SyslogLine::LayOut(const SystemLogRecord& r, const UtcTime& time, std::string_view host,
                        long pid, unsigned long dropped) {
    count_ = 0;
    HeadWriter w(head_, sizeof head_);
    w.Put('<');
    w.Number(kFacilityUser * 8 + (r.severity & 7));
    w.Put(">1 ");
    Timestamp(&w, time);
    w.Put(' ');
    HeaderField(&w, host, kHostMax);
    w.Put(' ');
    HeaderField(&w, Text(r.program), kAppNameMax);
    w.Put(' ');
    w.Number(pid);
    w.Put(' ');
    MsgId(&w, Text(r.kindWord));
    w.Put(' ');
    StructuredData(&w, r, dropped);
    w.Put(' ');
    Push(head_, w.length());
    std::size_t room = kSyslogLineMax - w.length();
    const std::string_view text(r.text, r.textLength);
    const std::size_t textLength = CutAtCharacter(text, room);
    Push(text.data(), textLength);
    room -= textLength;
    if (r.framesLength == 0 || room < 2) return;
    if (textLength != 0) {
        Push("\n", 1);
        --room;
    }
    Push(r.frames, r.framesLength < room ? r.framesLength : room);
}

}  // namespace qd
