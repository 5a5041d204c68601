// Places for the children, the file barrier, and log lines read with the library's own reader.
#include "stress_support.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "files.h"
#include "formats/log_line.h"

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

bool ParseLogLine(const std::string& s, LogLine* out) {
    qd::LogLineFields f{};
    if (!qd::ParseLogLine(s, &f)) return false;
    out->kind = std::string(f.kindWord);
    out->counter = f.counter;
    out->path = std::string(f.path);
    out->line = f.line;
    out->hasText = f.hasText;
    out->text = std::string(f.text);
    return true;
}

bool IsLogHeader(const std::vector<std::string>& lines) {
    return lines.size() >= 3 && qd::IsLogHeader(lines[0], lines[1], lines[2]);
}

}  // namespace qdstress
