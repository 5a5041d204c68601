// VARIANT and BSTR values for the host, with the text conversion from the thread's locale.
#include "platform/platform.h"
#include "platform/posix/host/variant_helpers.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace qd {
namespace platform {

static_assert(sizeof(qdVARIANT) == sizeof(VariantSlot), "VARIANT size differs from its slot");
static_assert(alignof(qdVARIANT) <= alignof(VariantSlot), "VariantSlot under-aligned");
static_assert(offsetof(qdVARIANT, u) == 8, "VARIANT value not at offset 8");
static_assert(sizeof(qdVARIANT) == (sizeof(void*) == 8 ? 24 : 16), "VARIANT size as on Windows");

namespace posix {

qdBSTR SysAllocStringLen(const qdOLECHAR* text, uint32_t len) {
    // The byte length must fit its uint32 prefix.
    if (len > (UINT32_MAX - sizeof(uint32_t)) / 2 - 1) return nullptr;
    std::size_t bytes = sizeof(uint32_t) + (static_cast<std::size_t>(len) + 1) * 2;
    auto* block = static_cast<unsigned char*>(std::malloc(bytes));
    if (block == nullptr) return nullptr;
    uint32_t byteLen = len * 2;
    std::memcpy(block, &byteLen, sizeof byteLen);
    auto* data = reinterpret_cast<qdOLECHAR*>(block + sizeof(uint32_t));
    if (text != nullptr)
        std::memcpy(data, text, static_cast<std::size_t>(len) * 2);
    else
        std::memset(data, 0, static_cast<std::size_t>(len) * 2);
    data[len] = 0;
    return data;
}

void SysFreeString(qdBSTR bstr) {
    if (bstr != nullptr) std::free(reinterpret_cast<unsigned char*>(bstr) - sizeof(uint32_t));
}

void VariantInit(qdVARIANT* v) { std::memset(v, 0, sizeof *v); }

void VariantClear(qdVARIANT* v) {
    if (v->vt == qdVT_BSTR) SysFreeString(v->u.bstrVal);
    VariantInit(v);
}

}  // namespace posix

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Appends one code point as UTF-16 at out (when out is set); returns the units it takes.
std::size_t PutUtf16(char32_t c, qdOLECHAR* out) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x10000) {
        if (out != nullptr) out[0] = static_cast<qdOLECHAR>(c);
        return 1;
    }
    c -= 0x10000;
    if (out != nullptr) {
        out[0] = static_cast<qdOLECHAR>(0xD800 + (c >> 10));
        out[1] = static_cast<qdOLECHAR>(0xDC00 + (c & 0x3FF));
    }
    return 2;
}

// Decodes text with the calling thread's LC_CTYPE, one U+FFFD per byte it cannot decode.
// Writes to out when it is set; returns the number of UTF-16 units either way.
std::size_t DecodeAnsi(const char* text, std::size_t size, qdOLECHAR* out) {
    std::mbstate_t state{};
    std::size_t units = 0;
    while (size > 0) {
        wchar_t wc = 0;
        std::size_t n = std::mbrtowc(&wc, text, size, &state);
        char32_t c;
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
            // An invalid or cut-off sequence: replace one byte and start afresh after it.
            state = std::mbstate_t{};
            c = kReplacement;
            n = 1;
        } else {
            c = static_cast<char32_t>(wc);
            if (n == 0) n = 1;  // an embedded NUL cannot occur in a C string; be safe anyway
        }
        units += PutUtf16(c, out != nullptr ? out + units : nullptr);
        text += n;
        size -= n;
    }
    return units;
}

qdVARIANT Load(const VariantSlot* v) {
    qdVARIANT value;
    std::memcpy(&value, v->bytes, sizeof value);
    return value;
}

void Store(VariantSlot* v, const qdVARIANT& value) { std::memcpy(v->bytes, &value, sizeof value); }

}  // namespace

void VariantSetUI4(VariantSlot* v, std::uint32_t value) {
    qdVARIANT var;
    posix::VariantInit(&var);
    var.vt = qdVT_UI4;
    var.u.ulVal = value;
    Store(v, var);
}

void VariantSetBstrFromAnsi(VariantSlot* v, const char* text) {
    qdVARIANT var;
    posix::VariantInit(&var);
    var.vt = qdVT_BSTR;
    if (text != nullptr) {
        std::size_t size = std::strlen(text);
        std::size_t units = DecodeAnsi(text, size, nullptr);
        if (units <= UINT32_MAX) {
            var.u.bstrVal = posix::SysAllocStringLen(nullptr, static_cast<uint32_t>(units));
            if (var.u.bstrVal != nullptr) DecodeAnsi(text, size, var.u.bstrVal);
        }
    }
    Store(v, var);
}

void VariantClearSlot(VariantSlot* v) {
    qdVARIANT var = Load(v);
    posix::VariantClear(&var);
    Store(v, var);
}

}  // namespace platform
}  // namespace qd
