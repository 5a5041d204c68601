// The profile lock of the Win32 backend by every spelling of one folder: the 8.3 short name and
// the long one, a path through a linked folder, another drive letter. The program reaches its
// profile by the spelling it was started by, so two processes may spell one profile two ways;
// the lock is the folder's all the same: while one spelling holds it another waits, and two
// processes editing keys at once through two spellings keep every key. Run by spellings.sh,
// which makes the spellings wine can make from outside (a symbolic link, a drive letter); the
// case makes the others itself where the system lets it (a short name, a junction, subst), and
// says which it could make.
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child.h"
#include "files.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace pf = qd::platform;

namespace {

const char kEditorsGo[] = "QDTEST_PROFILE_EDITORS_GO";
constexpr int kKeys = 40;

struct Spelling {
    std::string name;
    std::string folder;  // without a trailing separator, or a drive's root "Q:\"
};

std::string In(const Spelling& s, const std::string& file) {
    return s.folder.back() == '\\' ? s.folder + file : s.folder + "\\" + file;
}

// Whether a file made through one spelling is there through the other.
bool SameFolder(const Spelling& a, const Spelling& b) {
    const std::string marker = "spelling-marker";
    if (!qdtest::WriteFile(In(a, marker), "")) return false;
    const bool seen = GetFileAttributesA(In(b, marker).c_str()) != INVALID_FILE_ATTRIBUTES;
    DeleteFileA(In(a, marker).c_str());
    return seen;
}

// The spellings spellings.sh made, "name=path;...", the long name first.
std::vector<Spelling> GivenSpellings() {
    std::vector<Spelling> found;
    const char* given = std::getenv("QD_SPELLINGS");
    std::string rest = given != nullptr ? given : "";
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        const std::string pair = rest.substr(0, end);
        rest = end == std::string::npos ? "" : rest.substr(end + 1);
        const std::size_t eq = pair.find('=');
        if (eq != std::string::npos) found.push_back({pair.substr(0, eq), pair.substr(eq + 1)});
    }
    return found;
}

// The 8.3 short name of the folder, where the system gives one that differs.
bool ShortName(const Spelling& long_, Spelling* out) {
    char path[MAX_PATH];
    const DWORD n = GetShortPathNameA(long_.folder.c_str(), path, sizeof path);
    if (n == 0 || n >= sizeof path || long_.folder == path) return false;
    *out = {"8.3", path};
    return true;
}

// A junction (a mount point) at link to the folder, as mklink /J makes one.
bool Junction(const Spelling& long_, const std::string& link, Spelling* out) {
    struct MountPoint {
        DWORD tag;
        WORD dataLength, reserved;
        WORD substituteOffset, substituteLength, printOffset, printLength;
        WCHAR names[2 * MAX_PATH + 8];
    } data{};
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(long_.folder.c_str(), sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full || !CreateDirectoryA(link.c_str(), nullptr)) return false;
    const std::string substitute = std::string("\\??\\") + full;
    const int subChars =
        MultiByteToWideChar(CP_ACP, 0, substitute.c_str(), -1, data.names, MAX_PATH + 4);
    const int printChars =
        MultiByteToWideChar(CP_ACP, 0, full, -1, data.names + subChars, MAX_PATH + 4);
    if (subChars == 0 || printChars == 0) return false;
    data.tag = IO_REPARSE_TAG_MOUNT_POINT;
    data.substituteLength = static_cast<WORD>((subChars - 1) * sizeof(WCHAR));
    data.printOffset = static_cast<WORD>(subChars * sizeof(WCHAR));
    data.printLength = static_cast<WORD>((printChars - 1) * sizeof(WCHAR));
    data.dataLength = static_cast<WORD>(8 + (subChars + printChars) * sizeof(WCHAR));
    HANDLE h = CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD got = 0;
    const bool set = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, &data, data.dataLength + 8,
                                     nullptr, 0, &got, nullptr) != FALSE;
    CloseHandle(h);
    *out = {"junction", link};
    return set && SameFolder(long_, *out);
}

// A drive letter for the folder, as subst makes one; *letter receives it, to be taken away.
bool Subst(const Spelling& long_, std::string* letter, Spelling* out) {
    for (char drive = 'Q'; drive <= 'Y'; ++drive) {
        const std::string device = std::string(1, drive) + ":";
        char target[MAX_PATH];
        if (QueryDosDeviceA(device.c_str(), target, sizeof target) != 0) continue;  // taken
        if (!DefineDosDeviceA(0, device.c_str(), long_.folder.c_str())) return false;
        *letter = device;
        *out = {"subst", device + "\\"};
        return SameFolder(long_, *out);
    }
    return false;
}

}  // namespace

// args: profile, key prefix. Writes kKeys keys of its own, one write each, once the editors'
// event is set.
QD_ROLE(edit_profile_keys) {
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, kEditorsGo);
    if (go == nullptr || WaitForSingleObject(go, 30000) != WAIT_OBJECT_0) return 2;
    for (int k = 0; k < kKeys; ++k) {
        const std::string key = args[1] + std::to_string(k);
        if (!pf::ProfileWriteString("S", key.c_str(), "1", args[0].c_str())) return 3;
    }
    return 0;
}

namespace {

// While the lock is held through one spelling, a take through the other waits, and has it once
// it is given back.
void ExpectOneLock(const Spelling& holder, const Spelling& other) {
    const std::string ini = In(holder, "QDDIAGNOSTIC.INI"),
                      otherIni = In(other, "QDDIAGNOSTIC.INI");
    pf::ProfileLockHandle lock = pf::ProfileLock(ini.c_str());
    ASSERT_NE(lock, nullptr);
    HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(taken, nullptr);
    std::thread taker([&] {
        pf::ProfileLockHandle second = pf::ProfileLock(otherIni.c_str());
        SetEvent(taken);
        pf::ProfileUnlock(second);
    });
    EXPECT_EQ(WaitForSingleObject(taken, 500), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the lock through " << other.name << " did not wait for the one through " << holder.name;
    pf::ProfileUnlock(lock);
    EXPECT_EQ(WaitForSingleObject(taken, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    taker.join();
    CloseHandle(taken);
}

// Two processes write kKeys keys each at once, one through each spelling: every key is kept.
void ExpectNoEditUndone(const Spelling& a, const Spelling& b) {
    const std::string ini = In(a, "QDDIAGNOSTIC.INI");
    ASSERT_TRUE(qdtest::WriteFile(ini, "[S]\r\n"));
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, kEditorsGo);
    ASSERT_NE(go, nullptr);
    ResetEvent(go);
    qdtest::Child first(qdtest::ExePath(), qdtest::RoleArgs("edit_profile_keys", {ini, "a"}));
    qdtest::Child second(qdtest::ExePath(),
                         qdtest::RoleArgs("edit_profile_keys", {In(b, "QDDIAGNOSTIC.INI"), "b"}));
    Sleep(300);  // both at their wait
    SetEvent(go);
    EXPECT_EQ(first.Wait(60000), 0);
    EXPECT_EQ(second.Wait(60000), 0);
    CloseHandle(go);
    int kept = 0;
    for (const char* prefix : {"a", "b"})
        for (int k = 0; k < kKeys; ++k) {
            const std::string key = prefix + std::to_string(k);
            kept += pf::ProfileGetInt("S", key.c_str(), 0, ini.c_str());
        }
    EXPECT_EQ(kept, 2 * kKeys) << "edits through " << a.name << " and " << b.name
                               << " undid each other's";
}

}  // namespace

TEST(Win32ProfileSpellings, EverySpellingOfOneFolderTakesOneLock) {
    qdtest::TempDir own;
    ASSERT_TRUE(own.ok());
    std::vector<Spelling> spellings = GivenSpellings();
    if (spellings.empty()) {
        const std::string folder = own.File("A folder with a long name");
        ASSERT_TRUE(qdtest::CreateDir(folder));
        spellings.push_back({"long", folder});
    }
    const Spelling long_ = spellings[0];
    for (std::size_t i = 1; i < spellings.size(); ++i)
        ASSERT_TRUE(SameFolder(long_, spellings[i])) << spellings[i].name << " is not the folder";
    Spelling made;
    std::vector<std::string> notMade;
    if (ShortName(long_, &made))
        spellings.push_back(made);
    else
        notMade.push_back("8.3");
    if (Junction(long_, own.File("junction"), &made))
        spellings.push_back(made);
    else
        notMade.push_back("junction");
    std::string drive;
    if (Subst(long_, &drive, &made))
        spellings.push_back(made);
    else
        notMade.push_back("subst");
    std::string names;
    for (const Spelling& s : spellings) names += " " + s.name + " (" + s.folder + ")";
    std::string missing;
    for (const std::string& s : notMade) missing += " " + s;
    std::printf("spellings made:%s\nnot made here:%s\n", names.c_str(), missing.c_str());
    EXPECT_GE(spellings.size(), 2u) << "no second spelling could be made";

    for (std::size_t i = 1; i < spellings.size(); ++i) {
        SCOPED_TRACE(spellings[i].name);
        ExpectOneLock(long_, spellings[i]);
        ExpectOneLock(spellings[i], long_);
        ExpectNoEditUndone(long_, spellings[i]);
    }
    if (!drive.empty()) DefineDosDeviceA(DDD_REMOVE_DEFINITION, drive.c_str(), nullptr);
    RemoveDirectoryA(own.File("junction").c_str());
}
