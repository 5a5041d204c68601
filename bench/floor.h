// The floor every logged line is measured against: open(O_APPEND), one write of a prebuilt
// line, close. Also the line itself, built in the library's format.
#ifndef QD_BENCH_FLOOR_H
#define QD_BENCH_FLOOR_H

#include <cstddef>
#include <string>

namespace qdbench {

// Appends data to the file with one write between an open and a close, like the library.
void AppendLine(const char* path, const char* data, std::size_t size);

// Empties the file (creating it).
void TruncateFile(const char* path);

// The local date (MM/DD/YY) and time (HH:MM:SS) of now.
void DateAndTime(char date[9], char time[9]);

// The log line the library writes for an assertion with these fields, newline included.
std::string LibraryLine(int counter, const char* path, int line, const char* text);

}  // namespace qdbench

#endif
