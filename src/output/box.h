// Every box the library shows, the release-build notice, the dialog and its questions alike,
// goes through ShowBox: shown to a person, or, in a run whose profile says nobody is there
// (DIAGNOSTIC_UNATTENDED=1), told instead. The profile decides (the state's unattended flag,
// read at every initialisation); the platform only shows or tells.
#ifndef QD_OUTPUT_BOX_H
#define QD_OUTPUT_BOX_H

#include "platform/platform.h"

namespace qd {

// Title of every box the library shows.
inline constexpr char kBoxTitle[] = "Quadrel Diagnostic Library";

// Why an unattended run's box asked nobody, as standard error and the debugger output say it.
inline constexpr char kUnattendedWhy[] = "unattended: DIAGNOSTIC_UNATTENDED=1";

// Whether the boxes of this process are told instead of shown.
bool BoxesUnattended();

// Shows the box and returns the pressed button's kId value; in an unattended run tells its title
// and text on standard error (and on Win32 the debugger output) and returns the answer of a box
// nobody answers: Ignore, No or OK. Called with stateLock held.
int ShowBox(platform::WindowHandle owner, const char* text, unsigned style);

}  // namespace qd

#endif
