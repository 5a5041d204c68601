// Places for the children, the file barrier and the log line parser.
#include "stress_support.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "files.h"

namespace qdstress {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void AwaitNextSecond() {
    const std::time_t start = std::time(nullptr);
    while (std::time(nullptr) == start) SleepMs(5);
}

void MarkReady(const std::string& dir, int party) {
    qdtest::WriteFile(dir + "ready." + std::to_string(party), "");
}

void WaitForGo(const std::string& dir) {
    while (!qdtest::FileExists(dir + "go")) SleepMs(1);
}

bool ReleaseWhenReady(const std::string& dir, int parties, std::vector<qdtest::Child*> children) {
    for (int p = 0; p < parties; ++p) {
        while (!qdtest::FileExists(dir + "ready." + std::to_string(p))) {
            for (qdtest::Child* c : children)
                if (c->Ended()) return false;
            SleepMs(2);
        }
    }
    return qdtest::WriteFile(dir + "go", "");
}

Place MakePlace(const std::string& tag, const std::vector<std::string>& options) {
    Place place;
    place.dir = qdtest::FreshDir(tag);
    place.exe = qdtest::PlaceSelf(place.dir);
    qdtest::WriteFile(place.ini(), qdtest::ProfileText(options));
    return place;
}

namespace {

// Consumes exactly the expected text at *pos.
bool Take(const std::string& s, std::size_t* pos, const char* expected) {
    std::size_t n = std::strlen(expected);
    if (s.compare(*pos, n, expected) != 0) return false;
    *pos += n;
    return true;
}

// "DD/DD/DD" with sep '/', or "DD:DD:DD" with ':'.
bool TakeTriple(const std::string& s, std::size_t* pos, char sep) {
    if (*pos + 8 > s.size()) return false;
    for (int i = 0; i < 8; ++i) {
        char c = s[*pos + i];
        bool ok = (i % 3 == 2) ? c == sep : std::isdigit(static_cast<unsigned char>(c)) != 0;
        if (!ok) return false;
    }
    *pos += 8;
    return true;
}

bool TakeNumber(const std::string& s, std::size_t* pos, long long* value) {
    std::size_t start = *pos;
    if (*pos < s.size() && s[*pos] == '-') ++*pos;
    std::size_t digits = *pos;
    while (*pos < s.size() && std::isdigit(static_cast<unsigned char>(s[*pos]))) ++*pos;
    if (*pos == digits) return false;
    *value = std::strtoll(s.c_str() + start, nullptr, 10);
    return true;
}

}  // namespace

bool ParseLogLine(const std::string& s, LogLine* out) {
    std::size_t pos = 0;
    if (!TakeTriple(s, &pos, '/') || !Take(s, &pos, " ") || !TakeTriple(s, &pos, ':') ||
        !Take(s, &pos, " "))
        return false;
    const char* kinds[] = {"CRITICAL ERROR", "ASSERT", "TRACE"};
    out->kind.clear();
    for (const char* k : kinds)
        if (Take(s, &pos, k)) {
            out->kind = k;
            break;
        }
    if (out->kind.empty() || !Take(s, &pos, " ")) return false;
    // The counter: "% 4d" below 10000 (blank sign position, width four), "%d" from then on.
    std::size_t counterStart = pos;
    while (pos < s.size() && s[pos] == ' ') ++pos;
    if (!TakeNumber(s, &pos, &out->counter)) return false;
    std::size_t width = pos - counterStart;
    std::size_t digits = std::to_string(out->counter).size();
    std::size_t expected = out->counter < 10000 ? (digits + 1 > 4 ? digits + 1 : 4) : digits;
    if (width != expected) return false;
    if (!Take(s, &pos, ", ")) return false;
    // The path may hold anything, so the line field is found from the end.
    std::size_t lineField = s.rfind(", line ");
    std::size_t message = s.find(". MESSAGE: ", pos);
    out->hasText = message != std::string::npos;
    if (out->hasText) lineField = s.rfind(", line ", message);
    if (lineField == std::string::npos || lineField < pos) return false;
    out->path = s.substr(pos, lineField - pos);
    pos = lineField + 7;
    if (!TakeNumber(s, &pos, &out->line)) return false;
    if (!out->hasText) return pos == s.size();
    if (!Take(s, &pos, ". MESSAGE: ")) return false;
    out->text = s.substr(pos);
    return out->text.find('\n') == std::string::npos;
}

bool IsLogHeader(const std::vector<std::string>& lines) {
    if (lines.size() < 3 || lines[0] != "* Quadrel Diagnostic Log File *" || !lines[2].empty())
        return false;
    std::size_t pos = 0;
    const std::string& t = lines[1];
    return TakeTriple(t, &pos, '/') && Take(t, &pos, "   ") && TakeTriple(t, &pos, ':') &&
           pos == t.size();
}

}  // namespace qdstress
