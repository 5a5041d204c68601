/*
 * The OLE Automation VARIANT and BSTR as libQDDebugApi.so hands them to a host module on
 * POSIX. The layout is that of Windows, so a host written once for both reads the same fields:
 *
 *   offset 0   uint16 vt (qdVT_EMPTY, qdVT_BSTR, qdVT_UI4)
 *   offset 2   three uint16 reserved words
 *   offset 8   the value: 8-byte aligned, 16 bytes on 64-bit systems and 8 on 32-bit ones
 *
 * so the whole VARIANT is 24 bytes on 64-bit systems and 16 on 32-bit ones.
 *
 * A BSTR points at NUL-terminated UTF-16 code units; the uint32 just before them holds the
 * length in bytes, not counting the terminator. A null BSTR is the empty string.
 *
 * Usable from C99 and C++.
 */
#ifndef QD_PLATFORM_POSIX_VARIANT_LAYOUT_H
#define QD_PLATFORM_POSIX_VARIANT_LAYOUT_H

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

#ifdef __cplusplus
namespace qd {
namespace platform {
namespace posix {

// The library's own BSTR and VARIANT helpers (not exported).
// A BSTR holding the first len code units of text (or len zero units when text is null);
// null when memory is short or len is absurd.
qdBSTR SysAllocStringLen(const qdOLECHAR* text, uint32_t len);
void SysFreeString(qdBSTR bstr);
void VariantInit(qdVARIANT* v);
// Frees what the VARIANT owns and leaves it empty.
void VariantClear(qdVARIANT* v);

}  // namespace posix
}  // namespace platform
}  // namespace qd
#endif

#endif
