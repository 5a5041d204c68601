// A C++ client of the library: the macros as statements of a lambda and of an if without
// braces, where a macro that is not one statement would break.
#include <string>

#include "QDDebugApi.h"
#include "clients.h"

extern "C" int QdCxxClient(int value, int* last) {
    const std::string critical = "c++ critical";
    auto report = [&] {
        const int first = __LINE__ + 1;
        QD_ASSERT(value > 0);
        if (value <= 0)
            QD_ASSERT_EQ(value, 7);
        else
            QD_ASSERT_MSG(false, "never");
        QD_ASSERT_MSG(critical.empty(), "%s is set", critical.c_str());
        if (value <= 0)
            QD_CRITICAL(critical.c_str());
        else
            QD_TRACE("never");
        *last = __LINE__ + 1;
        QD_TRACE("c++ trace %s %d", "value", value);
        return first;
    };
    return report();
}

extern "C" const char* QdCxxClientFile(void) { return __FILE__; }
