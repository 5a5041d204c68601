/*
 * QDDebugApi on POSIX: the OLE Automation VARIANT and BSTR as libQDDebugApi.so hands them to a
 * host module in notification mode. A host module includes this header; a client of the
 * library needs only QDDebugApi.h. On Win32 the values are the system's own VARIANT and BSTR
 * (oleauto.h), and this header is not installed.
 *
 * The layout is that of Windows, so a host written once for both reads the same fields:
 *
 *   offset 0   uint16 vt (qdVT_EMPTY, qdVT_BSTR, qdVT_UI4)
 *   offset 2   three uint16 reserved words
 *   offset 8   the value: 8-byte aligned, 16 bytes on 64-bit systems and 8 on 32-bit ones
 *
 * so the whole VARIANT is 24 bytes on 64-bit systems and 16 on 32-bit ones.
 *
 * A BSTR points at NUL-terminated UTF-16 code units; the uint32 just before them holds the
 * length in bytes, not counting the terminator. A null BSTR is the empty string. The library
 * owns the BSTRs it passes: a host reads them during the call and keeps a copy if it needs one.
 *
 * Usable from C99 and C++.
 */
#ifndef QDDEBUGAPI_POSIX_HOST_H
#define QDDEBUGAPI_POSIX_HOST_H

#ifdef _WIN32
#error "QDDebugApi/posix_host.h is for POSIX hosts; on Win32 a host uses oleauto.h"
#endif

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
typedef char16_t qdOLECHAR;
#else
typedef uint_least16_t qdOLECHAR; /* the type that C11 names char16_t */
#endif
typedef qdOLECHAR* qdBSTR;
typedef uint16_t qdVARTYPE;

enum { qdVT_EMPTY = 0, qdVT_BSTR = 8, qdVT_UI4 = 19 };

typedef struct qdVARIANT {
    qdVARTYPE vt;
    uint16_t wReserved1;
    uint16_t wReserved2;
    uint16_t wReserved3;
    union {
        int64_t llVal;
        double dblVal;
        int32_t lVal;
        uint32_t ulVal;
        qdBSTR bstrVal;
        void* byref;
        struct {
            void* pvRecord;
            void* pRecInfo;
        } brecVal; /* the largest member: it sets the size as on Windows */
    } u;
} qdVARIANT;

/* Number of UTF-16 code units of a BSTR, not counting its terminator; 0 for a null BSTR. */
static inline uint32_t qdSysStringLen(const qdOLECHAR* bstr) {
    if (bstr == NULL) return 0;
    return ((const uint32_t*)(const void*)bstr)[-1] / 2u;
}

#endif
