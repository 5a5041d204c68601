// The two locations of case 2 and the EXCLUDE_LINE list that holds both their keys, shared by
// the timed case (case_excluded_line.cpp) and the instruction count (ir_main.cpp), so that both
// measure the same lookups.
#ifndef QD_BENCH_EXCLUDED_LOCATIONS_H
#define QD_BENCH_EXCLUDED_LOCATIONS_H

namespace qdbench {

struct ExcludedLocation {
    const char* path;
    int line;
    const char* key;  // its key in the list
};

inline constexpr ExcludedLocation kExcludedLocations[2] = {
    {"/src/app/views/view.cpp", 42, "view.cpp,42"},
    {"/src/app/frames/frame.cpp", 230, "frame.cpp,230"}};
// About 100 characters, both keys in it, neither first.
inline constexpr char kExcludedList[] =
    "model.cpp,17;frame.cpp,230;document.cpp,1204;toolbar.cpp,88;statusbar.cpp,310;"
    "view.cpp,42;menu.cpp,7";

}  // namespace qdbench

#endif
