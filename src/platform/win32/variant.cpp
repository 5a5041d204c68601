// OLE Automation values for the host on Win32: a VariantSlot is a real VARIANT, and texts become
// BSTRs converted from the calling thread's ANSI code page.
// windows.h first: oleauto.h needs its types and does not include it itself.
#include <windows.h>

#include <oleauto.h>

#include <climits>
#include <cstring>

#include "platform/platform.h"

namespace qd {
namespace platform {

static_assert(sizeof(VARIANT) == sizeof(VariantSlot), "VariantSlot must hold one VARIANT");
static_assert(sizeof(VARIANT) == 16, "a 32-bit VARIANT is 16 bytes");

namespace {
VARIANT* AsVariant(VariantSlot* v) { return reinterpret_cast<VARIANT*>(v->bytes); }

// A BSTR holding the text converted to UTF-16; null when the text is null, cannot be converted
// or no memory is left.
BSTR AnsiToBstr(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    const std::size_t bytes = std::strlen(text);
    if (bytes == 0) {
        return SysAllocStringLen(L"", 0);
    }
    if (bytes > INT_MAX) {
        return nullptr;
    }
    const int length = static_cast<int>(bytes);
    const int wide = MultiByteToWideChar(CP_THREAD_ACP, 0, text, length, nullptr, 0);
    if (wide <= 0) {
        return nullptr;
    }
    BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(wide));
    if (result == nullptr) {
        return nullptr;
    }
    MultiByteToWideChar(CP_THREAD_ACP, 0, text, length, result, wide);
    return result;
}
}  // namespace

void VariantSetUI4(VariantSlot* v, std::uint32_t value) {
    VARIANT* var = AsVariant(v);
    VariantInit(var);
    V_VT(var) = VT_UI4;
    V_UI4(var) = value;
}

void VariantSetBstrFromAnsi(VariantSlot* v, const char* text) {
    VARIANT* var = AsVariant(v);
    VariantInit(var);
    V_VT(var) = VT_BSTR;
    V_BSTR(var) = AnsiToBstr(text);
}

void VariantClearSlot(VariantSlot* v) { VariantClear(AsVariant(v)); }

}  // namespace platform
}  // namespace qd
