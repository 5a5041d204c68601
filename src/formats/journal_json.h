// The journal's records as `journalctl -o json` writes them, read here only, for qddiag's
// summaries of a fleet's journal and for the tests that read a real journal back: one JSON
// object a line, each field a string (UTF-8 text), an array of byte values (a value that is no
// printable UTF-8 text), null (a value longer than journalctl shows without --all), or an array
// of those (a field the record holds more than once). Pure text, no system call.
#ifndef QD_FORMATS_JOURNAL_JSON_H
#define QD_FORMATS_JOURNAL_JSON_H

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qd {

// One record: its fields in the order of the line, a field held more than once once a value.
struct JournalEntry {
    std::vector<std::pair<std::string, std::string>> fields;  // bytes as the journal holds them
    std::size_t nullValues = 0;  // values journalctl left out as null (longer than it shows)

    // The first value of the field, or null when the record has none.
    const std::string* Find(std::string_view name) const;
};

// Parses one line of the output as a record; false, with *entry emptied, when it is not a
// JSON object of such fields.
bool ParseJournalJsonLine(std::string_view line, JournalEntry* entry);

}  // namespace qd

#endif
