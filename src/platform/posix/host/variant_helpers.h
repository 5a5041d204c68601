// The library's own BSTR and VARIANT helpers on POSIX, in the public layout of
// QDDebugApi/posix_host.h. Private to the backend (variant.cpp defines them; tests use them);
// never exported.
#ifndef QD_PLATFORM_POSIX_VARIANT_HELPERS_H
#define QD_PLATFORM_POSIX_VARIANT_HELPERS_H

#include <cstdint>

#include "QDDebugApi/posix_host.h"

namespace qd {
namespace platform {
namespace posix {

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
