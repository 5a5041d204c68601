// The system log's lost records, counted and said once (system_log_losses.h).
#include "platform/system_log_losses.h"

#include <atomic>
#include <string_view>

namespace qd {
namespace platform {

namespace {

std::atomic<unsigned long> g_lost{0};
std::atomic<bool> g_told{false};

// Appends to a note of fixed room, dropping what does not fit; the note stays terminated.
class Note {
public:
    void Put(std::string_view s) {
        for (char c : s)
            if (length_ + 1 < sizeof text_) text_[length_++] = c;
        text_[length_] = '\0';
    }
    const char* text() const { return text_; }
    std::size_t length() const { return length_; }

private:
    char text_[512] = "";
    std::size_t length_ = 0;
};

}  // namespace

unsigned long TakeLostRecords() { return g_lost.exchange(0, std::memory_order_relaxed); }

void CountLostRecords(unsigned long carried, const char* where, const char* reason) {
    g_lost.fetch_add(carried + 1, std::memory_order_relaxed);
    if (g_told.exchange(true, std::memory_order_relaxed)) return;
    Note note;
    note.Put("QDDebugApi: the system log (");
    note.Put(where != nullptr ? where : "");
    note.Put(") did not take a record (");
    note.Put(reason != nullptr ? reason : "");
    note.Put("); the records it does not take are lost, and the next one it takes counts them\n");
    backend::TellSystemLogLoss(note.text(), note.length());
}

}  // namespace platform
}  // namespace qd
