// Fuzzes the POSIX profile reader and writer: a fuzzed file is read through every profile
// operation into buffers of a fuzzed size, then one fuzzed key is written and the file read
// again. Invariants: results stay inside their buffers and are terminated; a write that fails
// leaves the file's bytes alone; a written key reads back as its value; other keys keep theirs.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

using namespace qd::platform;

const char* const kProbeKeys[] = {"DIAGNOSTIC_ENABLE", "DIAGNOSTIC_MODE", "EXCLUDE_LINE", "a"};

const std::string& ProfilePath() {
    static const std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        std::string dir = std::string(base != nullptr && *base ? base : "/tmp") + "/qdfuzz.XXXXXX";
        if (mkdtemp(&dir[0]) == nullptr) std::abort();
        return dir + "/QDDIAGNOSTIC.INI";
    }();
    return path;
}

std::string ReadBytes(const std::string& path) {
    std::string out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
        std::fclose(f);
    }
    return out;
}

void WriteBytes(const std::string& path, const std::string& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The full value of a key, or "\x01" when it is absent.
std::string ValueOf(const char* section, const char* key) {
    static std::vector<char> big(256 * 1024);
    std::size_t n =
        ProfileGetString(section, key, "\x01", big.data(), big.size(), ProfilePath().c_str());
    return std::string(big.data(), n);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// What a written value reads back as: blanks around it dropped, then one pair of quotes.
std::string ReadBackForm(std::string v) {
    std::size_t b = 0, e = v.size();
    while (b < e && IsBlank(v[b])) ++b;
    while (e > b && IsBlank(v[e - 1])) --e;
    v = v.substr(b, e - b);
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
        v = v.substr(1, v.size() - 2);
    return v;
}

std::string NameForm(const std::string& s) {
    std::string n = ReadBackForm(s);
    for (char& c : n)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return n;
}

void CheckReads(const char* section, std::size_t size) {
    const char* file = ProfilePath().c_str();
    std::vector<char> buf(size);
    std::size_t n = ProfileGetSection(section, buf.data(), size, file);
    Check(n < size && buf[n] == '\0', "section list inside its buffer and terminated");
    for (const char* key : kProbeKeys) {
        ProfileGetInt(section, key, 0, file);
        n = ProfileGetString(section, key, "default", buf.data(), size, file);
        Check(n < size && buf[n] == '\0' && std::strlen(buf.data()) == n,
              "string inside its buffer and terminated");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string section =
        in.ConsumeBool() ? std::string("DIAGNOSTIC_OPTIONS") : in.ConsumeRandomLengthString(40);
    const std::string key = in.ConsumeRandomLengthString(40);
    const std::string value = in.ConsumeRandomLengthString(200);
    const std::size_t bufSize = in.ConsumeIntegralInRange<std::size_t>(1, 2048);
    const std::string content = in.ConsumeRemainingBytesAsString();
    const std::string& path = ProfilePath();
    WriteBytes(path, content);

    const char* s = section.c_str();
    CheckReads(s, bufSize);
    std::vector<std::string> before;
    for (const char* probe : kProbeKeys) before.push_back(ValueOf(s, probe));

    const bool written = ProfileWriteString(s, key.c_str(), value.c_str(), path.c_str());
    if (!written) {
        Check(ReadBytes(path) == content, "a failed write leaves the file alone");
        return 0;
    }
    CheckReads(s, bufSize);
    Check(ValueOf(s, key.c_str()) == ReadBackForm(value.c_str()), "a written key reads back");
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (NameForm(kProbeKeys[i]) == NameForm(key.c_str())) continue;
        Check(ValueOf(s, kProbeKeys[i]) == before[i], "other keys keep their values");
    }
    return 0;
}
