/*
 * Reading the log back, for the consumer programs: finds one message line of QDDIAGNOSTIC.TXT.
 * C99 and C++; every function is static, each program includes this once.
 */
#ifndef QD_CONSUMER_LOG_CHECK_H
#define QD_CONSUMER_LOG_CHECK_H

#include <stdio.h>
#include <string.h>

enum { kLogCheckMax = 65536 };

/* Reads at most kLogCheckMax - 1 bytes of the file into text; returns 0 when it cannot. */
static int LogCheckRead(const char* path, char* text, size_t size) {
    FILE* file = path != NULL ? fopen(path, "rb") : NULL;
    size_t n;
    if (file == NULL) {
        fprintf(stderr, "cannot read the log %s\n", path != NULL ? path : "(null)");
        return 0;
    }
    n = fread(text, 1, size - 1, file);
    text[n] = '\0';
    fclose(file);
    return 1;
}

/*
 * True when the log holds the line of one message, from the blank after the time to the end of
 * the line: "<kind> <counter>, <path>, line <line>. MESSAGE: <text>", the counter as "% 4d".
 */
static int LogHasLine(const char* logPath, const char* kind, int counter, const char* path,
                      int line, const char* text) {
    static char log[kLogCheckMax];
    char expected[1024];
    const char* at;
    if (!LogCheckRead(logPath, log, sizeof log)) return 0;
    snprintf(expected, sizeof expected, " %s % 4d, %s, line %d. MESSAGE: %s", kind, counter, path,
             line, text);
    for (at = strstr(log, expected); at != NULL; at = strstr(at + 1, expected)) {
        char next = at[strlen(expected)];
        if (next == '\n' || next == '\r') return 1;
    }
    fprintf(stderr, "missing in %s:\n%s\nthe log is:\n%s\n", logPath, expected, log);
    return 0;
}

#endif /* QD_CONSUMER_LOG_CHECK_H */
