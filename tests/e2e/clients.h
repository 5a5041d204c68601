/* Two clients of the library, one in C99 and one in C++, each reporting through the client
 * macros: an assertion of value > 0, comparisons and a message that fail for value 0, a
 * critical error and traces. Each returns the line of its first assertion and sets *last to the
 * line of its last trace. And a C++ client whose assertion of the expression given fails twelve
 * template calls deep (deep_client.cpp), with the lines of its report and of the recursion's
 * call. */
#ifndef QD_TESTS_E2E_CLIENTS_H
#define QD_TESTS_E2E_CLIENTS_H

#ifdef __cplusplus
extern "C" {
#endif

int QdC99Client(int value, int* last);
const char* QdC99ClientFile(void);
int QdCxxClient(int value, int* last);
const char* QdCxxClientFile(void);
void QdDeepClient(const char* expression);
void QdDeepClientLines(int* reportLine, int* walkLine);
const char* QdDeepClientFile(void);

#ifdef __cplusplus
}
#endif

#endif
