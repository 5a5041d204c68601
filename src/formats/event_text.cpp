// The Win32 event's text of event_text.h.
#include "formats/event_text.h"

#include <string_view>

#include "formats/decimal.h"

namespace qd {

namespace {

// Writes into buf and never past size - 1 bytes; the text is terminated at every step.
class EventWriter {
public:
    EventWriter(char* buf, std::size_t size) : buf_(buf), size_(size) {
        if (size_ != 0) buf_[0] = '\0';
    }
    void Put(char c) {
        if (length_ + 1 >= size_) return;
        buf_[length_++] = c;
        buf_[length_] = '\0';
    }
    // LF as CR LF, a CR LF as it is.
    void Text(std::string_view s) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) Put('\r');
            Put(s[i]);
        }
    }
    void Line(std::string_view s) {
        Text(s);
        Text("\r\n");
    }
    void Number(long long value) {
        char digits[kDecimalMax];
        Text(std::string_view(digits, FormatDecimal(digits, value)));
    }
    void Count(unsigned long value) {
        char digits[kDecimalMax];
        Text(std::string_view(digits, FormatUnsignedDecimal(digits, value)));
    }
    std::size_t length() const { return length_; }

private:
    char* buf_;
    std::size_t size_;
    std::size_t length_ = 0;
};

std::string_view View(const char* s) { return std::string_view(s != nullptr ? s : ""); }

}  // namespace

std::size_t FormatEventText(char* buf, std::size_t size, const SystemLogRecord& r,
                            unsigned long dropped) {
    EventWriter w(buf, size);
    if (r.textLength != 0) {
        w.Line(std::string_view(r.text, r.textLength));
        w.Text("\r\n");
    }
    w.Text(View(r.kindWord));
    w.Put(' ');
    w.Number(r.counter);
    w.Text(", ");
    w.Text(View(r.path));
    w.Text(", line ");
    w.Number(r.line);
    w.Text("\r\nProgram: ");
    w.Line(View(r.program));
    w.Text("Log: ");
    w.Line(View(r.logPath));
    if (dropped != 0) {
        w.Text("Dropped: ");
        w.Count(dropped);
        w.Text("\r\n");
    }
    w.Text(std::string_view(r.frames, r.framesLength));
    return w.length();
}

}  // namespace qd
