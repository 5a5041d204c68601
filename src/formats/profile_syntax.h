// The syntax of a profile (INI) file line, as the platform's profile rules read it: the one
// classifier of the POSIX profile code, which mirrors the Windows profile API, and of the
// companion tool's check of a profile, so that both read every line alike. Pure text, no
// system call.
//
// A line is, after its blanks (space, tab, CR, VT, FF) at both ends:
//   - blank:   nothing;
//   - comment: starting with ';';
//   - section: "[name]", the name being what lies between the '[' and the last ']' of the line,
//              trimmed; a '[' line without a ']' after it is no section, but a key without value;
//   - key:     "name=value", name and value trimmed, split at the first '='; a value read is
//              that without one pair of matching quotes around it (UnquoteProfileValue);
//   - other:   anything else, which the profile code reads as a key without a value (a key by
//              that name that reads as absent, and an entry of its section's list).
// Only the bytes before a NUL count, and a UTF-8 byte order mark opening the file is not part of
// its first line.
#ifndef QD_FORMATS_PROFILE_SYNTAX_H
#define QD_FORMATS_PROFILE_SYNTAX_H

#include <string_view>

namespace qd {

enum class ProfileLineKind { kBlank, kComment, kSection, kKey, kOther };

// One line taken apart; the views point into the classified line.
struct ProfileLine {
    ProfileLineKind kind = ProfileLineKind::kBlank;
    std::string_view name;   // the section's or key's name (kOther: the whole line), trimmed
    std::string_view value;  // the key's value, trimmed
};

// Classifies one line of a profile, without its LF. firstLine: the line opens the file, so that
// a byte order mark in front of it is passed over.
ProfileLine ClassifyProfileLine(std::string_view line, bool firstLine);

// A key's value as a read gives it: without one pair of matching quotes ('"' or '\'') around it.
std::string_view UnquoteProfileValue(std::string_view value);

// The text without the profile's blanks at either end.
std::string_view TrimProfileBlanks(std::string_view text);

// Whether two section or key names are the same to the profile: equal without regard to ASCII
// case, once trimmed.
bool SameProfileName(std::string_view a, std::string_view b);

}  // namespace qd

#endif
