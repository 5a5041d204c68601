// The text of a crash record: what happened, in the words a person looks up. A fatal signal as
// its name, its cause and the address it names ("SIGSEGV (address not mapped) at 0x0"), a
// structured exception as its name, its code and, for a bad access, what was done where
// ("EXCEPTION_ACCESS_VIOLATION (0xC0000005) writing 0x00000000"), an uncaught C++ exception as
// its type and what() ("uncaught std::runtime_error: no such file"). Pure text: the backends
// tell the facts in these neutral terms, so that no system header is needed here, and the
// functions take no lock and allocate nothing (a signal handler calls them).
#ifndef QD_FORMATS_CRASH_TEXT_H
#define QD_FORMATS_CRASH_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qd {

// The room every crash text fits in, terminator included; a longer one is cut.
constexpr std::size_t kCrashTextSize = 512;

// ---- Fatal signals ----------------------------------------------------------------------------

enum class CrashSignal { kSegv, kBus, kIll, kFpe, kAbrt, kOther };

// Why the signal came, as the system's signal information codes say it.
enum class SignalCause {
    kUnknown,  // a code this table does not know: no cause is written
    // SIGSEGV
    kAddressNotMapped,
    kInvalidPermissions,
    kBoundsCheck,
    kProtectionKey,
    // SIGBUS
    kMisaligned,
    kNoPhysicalAddress,
    kObjectError,
    kMemoryError,
    // SIGILL
    kIllegalOpcode,
    kIllegalOperand,
    kIllegalAddressing,
    kIllegalTrap,
    kPrivilegedOpcode,
    kPrivilegedRegister,
    kCoprocessor,
    kInternalStack,
    // SIGFPE
    kIntegerDivide,
    kIntegerOverflow,
    kFloatDivide,
    kFloatOverflow,
    kFloatUnderflow,
    kFloatInexact,
    kFloatInvalid,
    kSubscriptRange,
    // Sent rather than caused
    kRaisedByItself,  // raise(), abort(), a kill of its own id
    kSentByProcess,   // another process: sender
    kSentByKernel,
};

struct SignalFacts {
    CrashSignal signal;
    int number;  // the signal's number, written for kOther
    SignalCause cause;
    unsigned long sender;  // kSentByProcess: the sender's process id
    bool hasAddress;       // a fault: the address it names (data, or instruction for ILL, FPE)
    std::uint64_t address;
};

// "NAME (cause) at 0xADDRESS", the parts that the facts have; into buf, cut to size - 1
// characters and terminated. Returns the length.
std::size_t FormatSignalText(char* buf, std::size_t size, const SignalFacts& facts);

// ---- Structured exceptions --------------------------------------------------------------------

struct ExceptionFacts {
    std::uint32_t code;
    std::uint64_t address;  // where it was raised
    unsigned parameterCount;
    std::uint64_t parameters[3];  // the first of the exception's own parameters
    int addressDigits;            // hex digits of a pointer: 8 on a 32-bit system
};

// "NAME (0xCODE) writing 0xADDRESS" for a bad access (reading, writing, executing: the
// exception's first two parameters), else "NAME (0xCODE) at 0xADDRESS" with where it was
// raised; a code this table does not name is "exception 0xCODE at 0xADDRESS". Into buf, cut
// and terminated; returns the length.
std::size_t FormatExceptionText(char* buf, std::size_t size, const ExceptionFacts& facts);

// ---- Uncaught C++ exceptions ------------------------------------------------------------------

// "uncaught TYPE: WHAT", or "uncaught TYPE" for an exception that has no what() (whatText
// null), "uncaught exception of unknown type" without a type. Into buf, cut and terminated;
// returns the length.
std::size_t FormatUncaughtText(char* buf, std::size_t size, const char* type, const char* whatText);

// ---- Reading ----------------------------------------------------------------------------------

// Whether a crash record's text is that of a fault (a signal of SIGSEGV, SIGBUS, SIGILL or
// SIGFPE, a structured exception): its first frame is then the instruction that failed, not a
// return address, and is to be looked up as it is. Any other record's first frame (an uncaught
// exception's, abort()'s) may be a return address.
bool CrashTextNamesFault(std::string_view text);

// ---- What the record says besides ---------------------------------------------------------------

// Appends "; minidump PATH" to the text in buf (used characters of size), or, when it could
// not be written, "; no minidump (error N)". Cut and terminated; returns the new length.
std::size_t AppendDumpNote(char* buf, std::size_t size, std::size_t used, const char* path,
                           bool written, unsigned long error);

}  // namespace qd

#endif
