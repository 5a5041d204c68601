// The texts of what happened in a crash: the names and causes of the fatal signals, the names of
// the structured exceptions, an uncaught C++ exception's type and what(). Written with a bounded
// appender of its own: no printf (a signal handler calls these), no allocation.
#include "formats/crash_text.h"

#include <cstring>
#include <initializer_list>

namespace qd {

namespace {

const char kHexDigits[] = "0123456789abcdef";
const char kUpperHexDigits[] = "0123456789ABCDEF";

// Appends into a fixed room and drops what does not fit; the room keeps one byte for the
// terminator.
class Out {
public:
    Out(char* buf, std::size_t size, std::size_t used)
        : buf_(buf), size_(size), used_(used < size ? used : (size > 0 ? size - 1 : 0)) {}
    void Char(char c) {
        if (used_ + 1 < size_) buf_[used_++] = c;
    }
    void Text(const char* text) {
        for (; *text != '\0'; ++text) Char(*text);
    }
    // "0x" and the value in hex, at least minDigits of them.
    void Hex(std::uint64_t value, int minDigits, bool upper) {
        const char* digits = upper ? kUpperHexDigits : kHexDigits;
        char reversed[16];
        int n = 0;
        do {
            reversed[n++] = digits[value & 15];
            value >>= 4;
        } while (value != 0 && n < 16);
        Text("0x");
        for (int i = n; i < minDigits; ++i) Char('0');
        while (n > 0) Char(reversed[--n]);
    }
    void Decimal(unsigned long value) {
        char reversed[24];
        int n = 0;
        do {
            reversed[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0) Char(reversed[--n]);
    }
    void Signed(int value) {
        if (value < 0) Char('-');
        Decimal(value < 0 ? 0ul - static_cast<unsigned long>(value)
                          : static_cast<unsigned long>(value));
    }
    std::size_t Finish() {
        if (size_ > 0) buf_[used_] = '\0';
        return used_;
    }

private:
    char* buf_;
    std::size_t size_;
    std::size_t used_;
};

const char* SignalName(CrashSignal signal) {
    switch (signal) {
        case CrashSignal::kSegv: return "SIGSEGV";
        case CrashSignal::kBus: return "SIGBUS";
        case CrashSignal::kIll: return "SIGILL";
        case CrashSignal::kFpe: return "SIGFPE";
        case CrashSignal::kAbrt: return "SIGABRT";
        case CrashSignal::kOther: break;
    }
    return nullptr;
}

// The words of the system's manual page for each code, without "sent" causes (below).
const char* CauseText(SignalCause cause) {
    switch (cause) {
        case SignalCause::kAddressNotMapped: return "address not mapped";
        case SignalCause::kInvalidPermissions: return "invalid permissions";
        case SignalCause::kBoundsCheck: return "failed address bound checks";
        case SignalCause::kProtectionKey: return "protection key check failed";
        case SignalCause::kMisaligned: return "invalid address alignment";
        case SignalCause::kNoPhysicalAddress: return "nonexistent physical address";
        case SignalCause::kObjectError: return "object-specific hardware error";
        case SignalCause::kMemoryError: return "hardware memory error";
        case SignalCause::kIllegalOpcode: return "illegal opcode";
        case SignalCause::kIllegalOperand: return "illegal operand";
        case SignalCause::kIllegalAddressing: return "illegal addressing mode";
        case SignalCause::kIllegalTrap: return "illegal trap";
        case SignalCause::kPrivilegedOpcode: return "privileged opcode";
        case SignalCause::kPrivilegedRegister: return "privileged register";
        case SignalCause::kCoprocessor: return "coprocessor error";
        case SignalCause::kInternalStack: return "internal stack error";
        case SignalCause::kIntegerDivide: return "integer divide by zero";
        case SignalCause::kIntegerOverflow: return "integer overflow";
        case SignalCause::kFloatDivide: return "floating-point divide by zero";
        case SignalCause::kFloatOverflow: return "floating-point overflow";
        case SignalCause::kFloatUnderflow: return "floating-point underflow";
        case SignalCause::kFloatInexact: return "floating-point inexact result";
        case SignalCause::kFloatInvalid: return "floating-point invalid operation";
        case SignalCause::kSubscriptRange: return "subscript out of range";
        case SignalCause::kRaisedByItself: return "raised by the process itself";
        case SignalCause::kSentByKernel: return "sent by the kernel";
        case SignalCause::kSentByProcess:
        case SignalCause::kUnknown: break;
    }
    return nullptr;
}

struct ExceptionName {
    std::uint32_t code;
    const char* name;
};

// The names of the system's headers, for the exceptions a crash is made of.
const ExceptionName kExceptionNames[] = {
    {0xC0000005u, "EXCEPTION_ACCESS_VIOLATION"},
    {0xC0000006u, "EXCEPTION_IN_PAGE_ERROR"},
    {0xC0000008u, "EXCEPTION_INVALID_HANDLE"},
    {0xC000001Du, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025u, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026u, "EXCEPTION_INVALID_DISPOSITION"},
    {0xC000008Cu, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008Du, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008Eu, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008Fu, "EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090u, "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091u, "EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092u, "EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093u, "EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094u, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095u, "EXCEPTION_INT_OVERFLOW"},
    {0xC0000096u, "EXCEPTION_PRIV_INSTRUCTION"},
    {0xC00000FDu, "EXCEPTION_STACK_OVERFLOW"},
    {0xC0000374u, "STATUS_HEAP_CORRUPTION"},
    {0xC0000409u, "STATUS_STACK_BUFFER_OVERRUN"},
    {0x80000001u, "EXCEPTION_GUARD_PAGE"},
    {0x80000002u, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003u, "EXCEPTION_BREAKPOINT"},
    {0x80000004u, "EXCEPTION_SINGLE_STEP"},
};

const char* ExceptionNameOf(std::uint32_t code) {
    for (const ExceptionName& e : kExceptionNames)
        if (e.code == code) return e.name;
    return nullptr;
}

// What a bad access did, from its first parameter.
const char* AccessWord(std::uint64_t kind) {
    switch (kind) {
        case 0: return "reading";
        case 1: return "writing";
        case 8: return "executing";
        default: return nullptr;
    }
}

bool IsBadAccess(std::uint32_t code) { return code == 0xC0000005u || code == 0xC0000006u; }

}  // namespace

std::size_t FormatSignalText(char* buf, std::size_t size, const SignalFacts& f) {
    Out out(buf, size, 0);
    if (const char* name = SignalName(f.signal)) {
        out.Text(name);
    } else {
        out.Text("signal ");
        out.Signed(f.number);
    }
    if (f.cause == SignalCause::kSentByProcess) {
        out.Text(" (sent by process ");
        out.Decimal(f.sender);
        out.Char(')');
    } else if (const char* cause = CauseText(f.cause)) {
        out.Text(" (");
        out.Text(cause);
        out.Char(')');
    }
    if (f.hasAddress) {
        out.Text(" at ");
        out.Hex(f.address, 1, false);
    }
    return out.Finish();
}

std::size_t FormatExceptionText(char* buf, std::size_t size, const ExceptionFacts& f) {
    Out out(buf, size, 0);
    const char* name = ExceptionNameOf(f.code);
    out.Text(name != nullptr ? name : "exception");
    out.Char(' ');
    if (name != nullptr) out.Char('(');
    out.Hex(f.code, 8, true);
    if (name != nullptr) out.Char(')');
    const char* access =
        IsBadAccess(f.code) && f.parameterCount >= 2 ? AccessWord(f.parameters[0]) : nullptr;
    out.Char(' ');
    out.Text(access != nullptr ? access : "at");
    out.Char(' ');
    out.Hex(access != nullptr ? f.parameters[1] : f.address, f.addressDigits, false);
    return out.Finish();
}

std::size_t FormatUncaughtText(char* buf, std::size_t size, const char* type,
                               const char* whatText) {
    Out out(buf, size, 0);
    if (type == nullptr || type[0] == '\0') {
        out.Text("uncaught exception of unknown type");
    } else {
        out.Text("uncaught ");
        out.Text(type);
    }
    if (whatText != nullptr) {
        out.Text(": ");
        out.Text(whatText);
    }
    return out.Finish();
}

bool CrashTextNamesFault(std::string_view text) {
    for (std::string_view fault : {"SIGSEGV", "SIGBUS", "SIGILL", "SIGFPE"}) {
        if (text.size() > fault.size() && text.compare(0, fault.size(), fault) == 0 &&
            text[fault.size()] == ' ')
            return true;
    }
    return text.compare(0, 10, "EXCEPTION_") == 0 || text.compare(0, 10, "exception ") == 0;
}

std::size_t AppendDumpNote(char* buf, std::size_t size, std::size_t used, const char* path,
                           bool written, unsigned long error) {
    Out out(buf, size, used);
    if (written) {
        out.Text("; minidump ");
        out.Text(path);
    } else {
        out.Text("; no minidump (error ");
        out.Decimal(error);
        out.Char(')');
    }
    return out.Finish();
}

}  // namespace qd
