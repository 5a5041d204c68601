/*
 * KORAX17: a sample host module. A host application that has a notification engine exports
 * these five entries from its API module; QDDebugApi finds the module only if the process has
 * already loaded it, and then hands it messages in notification mode (DIAGNOSTIC_MODE 4).
 *
 * Besides the five entries this sample records every call with its VARIANT contents in a
 * journal that a test or the demo reads back, and can be told to return null from
 * AppGetCurrentApp, to throw from NotifyEngineNotify, to call back into the library, or (on
 * POSIX) to end the calling thread in NotifyEngineCloseNotifyRecord.
 */
#ifndef KORAX17_H
#define KORAX17_H

#ifdef _WIN32
#define KORAX_API __declspec(dllexport)
#else
#define KORAX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The five entries the library calls; the caller removes the arguments. */
KORAX_API void* AppGetCurrentApp(void);
KORAX_API int AppRunningWindows95(void);
KORAX_API void NotifyEngineOpenNotifyRecord(void* app, void* record);
KORAX_API void NotifyEngineCloseNotifyRecord(void* app, int zero);
KORAX_API void NotifyEngineNotify(int zero, const char* file, int line, int a, int b, int count,
                                  ...);

/* Control and journal, for tests and the demo. */
typedef void (*KoraxCallback)(void* context);
KORAX_API void KoraxReset(void);
/* One line per call, e.g. "NotifyEngineNotify(0, .\qddebug, 1014, 59, 1, 5, UI4 1234, ...)". */
KORAX_API const char* KoraxJournal(void);
KORAX_API void KoraxSetCurrentApp(void* app); /* null: AppGetCurrentApp returns null */
KORAX_API void KoraxSetRunningWindows95(int answer);
KORAX_API void KoraxSetThrowFromNotify(int enable);
/* Called from inside NotifyEngineNotify, after the call is journalled. */
KORAX_API void KoraxSetNotifyCallback(KoraxCallback callback, void* context);
#ifndef _WIN32
/* Non-zero: NotifyEngineCloseNotifyRecord ends its thread with pthread_exit, once journalled,
 * as a host that stops a worker from inside its engine does. */
KORAX_API void KoraxSetExitFromClose(int enable);
#endif

#ifdef __cplusplus
}
#endif

#endif
