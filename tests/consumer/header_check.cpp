// Compiled only: the public header under the strictest warnings, in every C++ standard checked.
#include <QDDebugApi.h>
#include <QDDebugApi.h>  // twice: the include guard holds

namespace check {

enum class Mode { kRead, kWrite };

struct Money {
    long cents;
    bool operator==(const Money& other) const { return cents == other.cents; }
};

int HeaderCheckCxx(int value);

int HeaderCheckCxx(int value) {
    const int* p = &value;
    const char* text = "text";
    QD_ASSERT(value > 0);
    QD_ASSERT_EQ(value, 1);
    QD_ASSERT_NE(value, 2);
    QD_ASSERT_LT(value, 3L);
    QD_ASSERT_LE(value + 0.5, 4.0);
    QD_ASSERT_GT(static_cast<long long>(value), 5LL);
    QD_ASSERT_GE(static_cast<float>(value), 6.0L);
    QD_ASSERT_EQ(text[0], 't');
    QD_ASSERT_NE(text, nullptr);
    QD_ASSERT_NE(p, nullptr);
    QD_ASSERT_EQ(Mode::kRead, Mode::kWrite);
    QD_ASSERT_EQ(Money{1}, Money{2});
    QD_ASSERT_MSG(value > 0, "value %d", value);
    QD_ASSERT_MSG(value > 0, "plain");
    // Void expressions: in a comma expression, and as the branches of an if without braces.
    value = (QD_ASSERT(p != nullptr), *p);
    if (value > 1)
        QD_ASSERT_EQ(value, 1);
    else
        QD_ASSERT_MSG(value == 1, "%s", "one");
    QD_CRITICAL("critical");
    QD_TRACE("plain");
    QD_TRACE("value %d", value);
    QDDebugLine(__FILE__, __LINE__, nullptr, KIND_TRACE);
    QDDebugLogLine(__FILE__, __LINE__, "text", KIND_ASSERT);
    QDDebugTrace("%s", "no location");
    QDDebugSetAssertMode(MODE_LOG | MODE_DIALOG);
    QDDebugSetTraceNotify(QDDebugGetTraceNotify());
    QDDebugSetLineEnable("file", 1, QDDebugIsLineEnable("file", 1));
    QDDebugSetLineForceToLog("file", 1, QDDebugIsLineForceToLog("file", 1));
    QDDebugSetEnable(QDDebugGetEnable() && g_bQDDebugEnable);
    return QDDebugInit(false) + QDDebugGetAssertMode() + QDDebugGetMessagesCount() +
           (QDDebugGetLogFileName() != nullptr) + (QDDebugGetIniFileName() != nullptr) +
           MODE_NOTIFY + KIND_CRITICAL;
}

}  // namespace check
