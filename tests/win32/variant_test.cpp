// VARIANT and BSTR values of the Win32 backend: the slot is a real VARIANT that the system's
// own functions read and clear.
#include <gtest/gtest.h>

#include <windows.h>
// oleauto.h needs the types of windows.h: a block of its own, so sorting keeps the order.
#include <oleauto.h>

#include <string>

#include "platform/platform.h"

namespace pf = qd::platform;

namespace {
VARIANT* AsVariant(pf::VariantSlot* slot) { return reinterpret_cast<VARIANT*>(slot->bytes); }
}  // namespace

TEST(Win32Variant, UnsignedIntegerIsVtUi4) {
    pf::VariantSlot slot;
    pf::VariantSetUI4(&slot, 59);
    EXPECT_EQ(V_VT(AsVariant(&slot)), VT_UI4);
    EXPECT_EQ(V_UI4(AsVariant(&slot)), 59u);
    pf::VariantClearSlot(&slot);
    EXPECT_EQ(V_VT(AsVariant(&slot)), VT_EMPTY);
}

TEST(Win32Variant, AnsiTextBecomesABstrInTheThreadsCodePage) {
    ASSERT_EQ(GetACP(), 1252u) << "the cases assume the Western code page";
    struct Case {
        const char* ansi;
        std::wstring wide;
    };
    const Case cases[] = {
        {"", L""},
        {"ready", L"ready"},
        {"\xe4", L"\u00e4"},
        {"c:\\src\\view \x80", L"c:\\src\\view \u20ac"},
    };
    for (const Case& c : cases) {
        pf::VariantSlot slot;
        pf::VariantSetBstrFromAnsi(&slot, c.ansi);
        ASSERT_EQ(V_VT(AsVariant(&slot)), VT_BSTR) << c.ansi;
        BSTR text = V_BSTR(AsVariant(&slot));
        ASSERT_NE(text, nullptr) << c.ansi;
        EXPECT_EQ(std::wstring(text, SysStringLen(text)), c.wide) << c.ansi;
        EXPECT_EQ(text[SysStringLen(text)], L'\0');
        pf::VariantClearSlot(&slot);
        EXPECT_EQ(V_VT(AsVariant(&slot)), VT_EMPTY);
    }
}

TEST(Win32Variant, NullTextIsANullBstr) {
    pf::VariantSlot slot;
    pf::VariantSetBstrFromAnsi(&slot, nullptr);
    EXPECT_EQ(V_VT(AsVariant(&slot)), VT_BSTR);
    EXPECT_EQ(V_BSTR(AsVariant(&slot)), nullptr);
    pf::VariantClearSlot(&slot);
    EXPECT_EQ(V_VT(AsVariant(&slot)), VT_EMPTY);
}
