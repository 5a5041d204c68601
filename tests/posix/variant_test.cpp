// VARIANT and BSTR values: the Windows layout, the length prefix, and the conversion of the
// thread's multibyte text to UTF-16.
#include "platform/platform.h"
#include "platform/posix/host/variant_helpers.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <clocale>
#include <cstring>
#include <string>

namespace qd {
namespace platform {
namespace {

TEST(Variant, LayoutIsThatOfWindows) {
    EXPECT_EQ(sizeof(qdVARIANT), sizeof(void*) == 8 ? 24u : 16u);
    EXPECT_EQ(offsetof(qdVARIANT, vt), 0u);
    EXPECT_EQ(offsetof(qdVARIANT, u), 8u);
    VariantSlot slot;
    VariantSetUI4(&slot, 0xA1B2C3D4u);
    std::uint16_t vt;
    std::uint32_t value;
    std::memcpy(&vt, slot.bytes, 2);
    std::memcpy(&value, slot.bytes + 8, 4);
    EXPECT_EQ(vt, qdVT_UI4);
    EXPECT_EQ(value, 0xA1B2C3D4u);
    VariantClearSlot(&slot);
    std::memcpy(&vt, slot.bytes, 2);
    EXPECT_EQ(vt, qdVT_EMPTY);
}

TEST(Variant, BstrCarriesItsByteLengthBeforeTheText) {
    qdBSTR s = posix::SysAllocStringLen(u"hello world", 5);
    ASSERT_NE(s, nullptr);
    std::uint32_t prefix;
    std::memcpy(&prefix, reinterpret_cast<const char*>(s) - 4, 4);
    EXPECT_EQ(prefix, 10u);
    EXPECT_EQ(qdSysStringLen(s), 5u);
    EXPECT_EQ(std::u16string(s), u"hello");
    EXPECT_EQ(qdSysStringLen(nullptr), 0u);
    posix::SysFreeString(s);
    posix::SysFreeString(nullptr);
}

// Converts text in the calling thread's locale only, leaving the process locale alone.
std::u16string Converted(const char* localeName, const char* text, bool* isNull = nullptr) {
    locale_t loc = newlocale(LC_CTYPE_MASK, localeName, nullptr);
    EXPECT_NE(loc, nullptr) << localeName;
    locale_t previous = uselocale(loc);
    VariantSlot slot;
    VariantSetBstrFromAnsi(&slot, text);
    uselocale(previous);
    freelocale(loc);
    qdVARIANT v;
    std::memcpy(&v, slot.bytes, sizeof v);
    EXPECT_EQ(v.vt, qdVT_BSTR);
    std::u16string out;
    if (v.u.bstrVal != nullptr) out.assign(v.u.bstrVal, qdSysStringLen(v.u.bstrVal));
    if (isNull != nullptr) *isNull = v.u.bstrVal == nullptr;
    VariantClearSlot(&slot);
    return out;
}

TEST(Variant, Utf8TextBecomesUtf16) {
    const struct {
        const char* what;
        const char* text;
        std::u16string expected;
    } cases[] = {
        {"ascii", "path\\file.cpp", u"path\\file.cpp"},
        {"two-byte", "a\xC3\xA4z", u"a\u00E4z"},
        {"four-byte as surrogate pair", "\xF0\x9F\x98\x80!", u"\U0001F600!"},
        {"invalid byte", "a\xFFz", u"a\uFFFDz"},
        {"cut sequence at the end", "ok\xE2\x82", u"ok\uFFFD\uFFFD"},
        {"lone continuation bytes", "\x80\x80", u"\uFFFD\uFFFD"},
        {"empty", "", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Converted("C.UTF-8", c.text), c.expected);
    }
}

TEST(Variant, NullTextGivesNullBstr) {
    bool isNull = false;
    EXPECT_EQ(Converted("C.UTF-8", nullptr, &isNull), u"");
    EXPECT_TRUE(isNull);
    Converted("C.UTF-8", "", &isNull);
    EXPECT_FALSE(isNull) << "an empty text is an empty string, not a null one";
}

}  // namespace
}  // namespace platform
}  // namespace qd
