/* Compiled only: the public header under the strictest warnings, in every C standard checked. */
#include <QDDebugApi.h>
#include <QDDebugApi.h> /* twice: the include guard holds */
#include <stddef.h>

int HeaderCheckC(int value);

int HeaderCheckC(int value) {
    const int* p = &value;
    long long wide = value;
    QD_ASSERT(value > 0);
    QD_ASSERT_EQ(value, 1);
    QD_ASSERT_NE(value, 2);
    QD_ASSERT_LT(value, 3L);
    QD_ASSERT_LE(value + 0.5, 4.0);
    QD_ASSERT_GT(wide, 5LL);
    QD_ASSERT_GE(value * 1.5f, 6.0L);
    QD_ASSERT_MSG(value > 0, "value %d", value);
    QD_ASSERT_MSG(value > 0, "plain");
    /* Void expressions: in a comma expression, and as the branches of an if without braces. */
    value = (QD_ASSERT(p != NULL), *p);
    if (value > 1)
        QD_ASSERT_EQ(value, 1);
    else
        QD_ASSERT_MSG(value == 1, "%s", "one");
#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
    {
        const char* text = "text";
        const char c = 'c';
        QD_ASSERT_NE(p, NULL);
        QD_ASSERT_NE(text, NULL);
        QD_ASSERT_EQ(c, 'd');
    }
#endif
    QD_CRITICAL("critical");
    QD_TRACE("plain");
    QD_TRACE("value %d", value);
    QDDebugLine(__FILE__, __LINE__, NULL, KIND_TRACE);
    QDDebugLogLine(__FILE__, __LINE__, "text", KIND_ASSERT);
    QDDebugTrace("%s", "no location");
    QDDebugSetAssertMode(MODE_LOG | MODE_DIALOG);
    QDDebugSetTraceNotify(QDDebugGetTraceNotify());
    QDDebugSetLineEnable("file", 1, QDDebugIsLineEnable("file", 1));
    QDDebugSetLineForceToLog("file", 1, QDDebugIsLineForceToLog("file", 1));
    QDDebugSetEnable(QDDebugGetEnable() && g_bQDDebugEnable);
    return QDDebugInit(false) + QDDebugGetAssertMode() + QDDebugGetMessagesCount() +
           (QDDebugGetLogFileName() != NULL) + (QDDebugGetIniFileName() != NULL) + MODE_NOTIFY +
           KIND_CRITICAL;
}
