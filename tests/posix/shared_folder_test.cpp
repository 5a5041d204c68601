// The log and the profile in a folder that others may write (posix/files/shared_folder.h): which
// symbolic links in their place are followed and which are refused, with real files and a real
// second user (uid 65534, through setpriv); FIFOs, which are never opened so that they could
// block; devices, of which the log takes the null device alone, and a terminal, which never
// becomes the process's; and a rewrite through a followed link, which replaces the target and
// keeps the link.
#include "child.h"
#include "files.h"
#include "fork_child.h"
#include "platform/platform.h"
#include "temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qd {
namespace platform {
namespace {

using qdtest::ReadFile;
using qdtest::WriteFile;

constexpr unsigned kOther = 65534;

#define QD_NEEDS_ROOT()                                                           \
    do {                                                                          \
        if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user"; \
    } while (0)

// Runs a command as uid and gid 65534 with no other groups, as another user of the machine.
int AsOther(const std::vector<std::string>& command) {
    std::vector<std::string> args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     "--"};
    args.insert(args.end(), command.begin(), command.end());
    return qdtest::RunCommand(args);
}

bool IsLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The names in folder, besides "." and "..".
int Entries(const std::string& folder) {
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return -1;
    int n = 0;
    while (dirent* e = readdir(d)) n += e->d_name[0] == '.' ? 0 : 1;
    closedir(d);
    return n;
}

// The machine's devices that the cases link to, as the system made them: a write through a
// link that replaced, renamed or emptied one of them would show here.
void ExpectDevicesIntact() {
    const struct {
        const char* path;
        unsigned minor;
    } devices[] = {{"/dev/null", 3}, {"/dev/zero", 5}, {"/dev/full", 7}};
    for (const auto& d : devices) {
        struct stat st;
        ASSERT_EQ(lstat(d.path, &st), 0) << d.path;
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << d.path;
        EXPECT_EQ(st.st_rdev, makedev(1, d.minor)) << d.path;
    }
}

// What stands at the name.
enum class Plant {
    kLink,                // a link to the real file, or to the case's device
    kFifo,                // a FIFO
    kLinkToFifo,          // the caller's link to a FIFO
    kLinkToPlanted,       // the caller's link to a link the other user planted in a sticky folder
    kLinkThroughPlanted,  // the caller's link through a folder link planted there
    kNullDevice,          // a null device of the caller's (1:3, made with mknod) at the name
};

struct LinkCase {
    const char* what;
    mode_t folderMode;  // of the folder that holds the name
    bool folderTheirs;  // that folder belongs to the other user (else to the caller)
    bool groupTheirs;   // its group is the other user's
    bool byThem;        // the link or FIFO at the name is the other user's
    Plant plant;
    const char* device;  // the device a kLink leads to; null: the real file
    int logError;        // why the log is refused (LastError()), 0 where it is taken
    bool profileTaken;   // whether the profile is read and written there
};

const LinkCase kLinkCases[] = {
    {"the caller's link in the caller's folder", 0755, false, false, false, Plant::kLink, nullptr,
     0, true},
    {"the caller's link in a sticky folder everyone may write", 01777, false, false, false,
     Plant::kLink, nullptr, 0, true},
    {"the folder owner's link in their folder", 0755, true, false, true, Plant::kLink, nullptr, 0,
     true},
    {"planted in a sticky folder everyone may write", 01777, false, false, true, Plant::kLink,
     nullptr, ELOOP, false},
    {"planted in a folder everyone may write", 0777, false, false, true, Plant::kLink, nullptr,
     ELOOP, false},
    {"planted in a folder its group may write", 0775, false, true, true, Plant::kLink, nullptr,
     ELOOP, false},
    {"the caller's link to a planted link", 0755, false, false, false, Plant::kLinkToPlanted,
     nullptr, ELOOP, false},
    {"the caller's link through a planted folder link", 0755, false, false, false,
     Plant::kLinkThroughPlanted, nullptr, ELOOP, false},
    {"a FIFO", 01777, false, false, true, Plant::kFifo, nullptr, ENXIO, false},
    {"the caller's link to a FIFO", 0755, false, false, false, Plant::kLinkToFifo, nullptr, ENXIO,
     false},
    // A user's own way to discard the log, which the log takes (and the profile does not); from
    // anyone who could have planted it, or to any other device, it is refused as before.
    {"the caller's link to the null device", 0755, false, false, false, Plant::kLink, "/dev/null",
     0, false},
    {"the null device itself at the name", 0755, false, false, false, Plant::kNullDevice, nullptr,
     0, false},
    {"planted in a sticky folder everyone may write, to the null device", 01777, false, false, true,
     Plant::kLink, "/dev/null", ELOOP, false},
    {"the caller's link to the zero device", 0755, false, false, false, Plant::kLink, "/dev/zero",
     EACCES, false},
    {"the caller's link to the full device", 0755, false, false, false, Plant::kLink, "/dev/full",
     EACCES, false},
};

// Whether the case leaves the real file as the only file its writes may reach.
bool LeadsToTheRealFile(const LinkCase& c) {
    return c.device == nullptr && c.plant != Plant::kNullDevice;
}

class SharedFolder : public qdtest::TempDirTest {
protected:
    // The folders of a case: the one holding the name, the caller's targets, and a sticky one
    // where the other user plants links to them.
    void Arrange(const LinkCase& c, const std::string& name, const std::string& initial) {
        ASSERT_EQ(chmod(Dir().c_str(), 0755), 0);
        for (const char* d : {"place", "targets", "shared"})
            ASSERT_EQ(mkdir(Path(d).c_str(), 0755), 0);
        ASSERT_EQ(chmod(Path("shared").c_str(), 01777), 0);
        ASSERT_EQ(chown(Path("place").c_str(), c.folderTheirs ? kOther : 0,
                        c.groupTheirs || c.folderTheirs ? kOther : 0),
                  0);
        ASSERT_EQ(chmod(Path("place").c_str(), c.folderMode), 0);
        WriteFile(real(), initial);
        ASSERT_EQ(mkfifo(Path("targets/fifo").c_str(), 0666), 0);
        name_ = Path("place/" + name);
        switch (c.plant) {
            case Plant::kLink:
                Make(c.byThem, {"ln", "-s", c.device != nullptr ? c.device : real(), name_});
                break;
            case Plant::kFifo: Make(c.byThem, {"mkfifo", "-m", "0666", name_}); break;
            case Plant::kLinkToFifo: Make(false, {"ln", "-s", Path("targets/fifo"), name_}); break;
            case Plant::kLinkToPlanted:
                Make(true, {"ln", "-s", real(), Path("shared/hop")});
                Make(false, {"ln", "-s", Path("shared/hop"), name_});
                break;
            case Plant::kLinkThroughPlanted:
                Make(true, {"ln", "-s", Path("targets"), Path("shared/folder")});
                Make(false, {"ln", "-s", Path("shared/folder/real"), name_});
                break;
            case Plant::kNullDevice: MakeNullDevice(); break;
        }
    }
    // Where devices cannot be made (no CAP_MKNOD) or not opened (a nodev mount), the case is
    // left out, and says so.
    void MakeNullDevice() {
        const int fd = mknod(name_.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0
                           ? open(name_.c_str(), O_WRONLY | O_CLOEXEC)
                           : -1;
        left_out_ = fd < 0;
        if (fd >= 0) close(fd);
    }
    void Make(bool byThem, const std::vector<std::string>& command) {
        if (byThem) {
            ASSERT_EQ(AsOther(command), 0);
            return;
        }
        std::string line;
        for (const std::string& word : command) line += "'" + word + "' ";
        ASSERT_EQ(std::system(line.c_str()), 0);
    }
    std::string real() const { return Path("targets/real"); }
    const std::string& name() const { return name_; }
    // Whether the case could not be arranged on this machine.
    bool LeftOut(const LinkCase& c) {
        if (!left_out_) return false;
        std::printf("left out, since no device can be made and opened here: %s\n", c.what);
        left_out_ = false;
        return true;
    }

private:
    std::string name_;
    bool left_out_ = false;
};

// Whether the name is left as the case put it: a link, a FIFO, a device.
bool LeftAsItWas(const LinkCase& c, const std::string& name) {
    struct stat st;
    if (lstat(name.c_str(), &st) != 0) return false;
    switch (c.plant) {
        case Plant::kFifo: return S_ISFIFO(st.st_mode);
        case Plant::kNullDevice: return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
        default: return S_ISLNK(st.st_mode);
    }
}

// Each case for the log: a followed link has the log's header and line written into its target
// and stays a link; the null device takes them, and they are nowhere; anything else is refused
// as a log that cannot be opened (a link with ELOOP, another device with EACCES), nothing is
// written or emptied, and nothing waits. Nothing is created beside the name either way.
TEST_F(SharedFolder, TheLogFollowsOnlyLinksNobodyElseCouldHavePlanted) {
    QD_NEEDS_ROOT();
    for (const LinkCase& c : kLinkCases) {
        SCOPED_TRACE(c.what);
        qdtest::RemoveTree(Dir());
        ASSERT_EQ(mkdir(Dir().c_str(), 0700), 0);
        Arrange(c, "QDDIAGNOSTIC.TXT", "kept\n");
        if (LeftOut(c)) continue;
        const bool taken = c.logError == 0;
        const int status = qdtest::RunInChild([&] {
            alarm(20);  // nothing may wait for a FIFO's reader
            errno = 0;
            EXPECT_EQ(LogFileStart(name().c_str(), "header\n", 7), taken);
            if (!taken) {
                EXPECT_EQ(LastError(), static_cast<unsigned long>(c.logError));
            }
            EXPECT_EQ(LogFileAppend(name().c_str(), "line\n", 5, 0), taken);
            EXPECT_EQ(LogFileAppend(name().c_str(), "line\n", 5, 0), taken) << "the held log";
            return qdtest::ChildOutcome();
        });
        EXPECT_TRUE(qdtest::ExitedWith(status, 0)) << status;
        EXPECT_EQ(ReadFile(real()),
                  taken && LeadsToTheRealFile(c) ? "header\nline\nline\n" : "kept\n");
        EXPECT_TRUE(LeftAsItWas(c, name())) << "the name is left as it was";
        EXPECT_EQ(Entries(Path("place")), 1) << "nothing is made beside it";
        ExpectDevicesIntact();
    }
}

// Each case for the profile: through a followed link a write replaces the target, keeps the
// link, and reads back; anything else (the null device too: a profile is read from a regular
// file only) is refused, reads as a missing profile, and is left alone.
TEST_F(SharedFolder, TheProfileFollowsOnlyLinksNobodyElseCouldHavePlanted) {
    QD_NEEDS_ROOT();
    for (const LinkCase& c : kLinkCases) {
        SCOPED_TRACE(c.what);
        qdtest::RemoveTree(Dir());
        ASSERT_EQ(mkdir(Dir().c_str(), 0700), 0);
        Arrange(c, "QDDIAGNOSTIC.INI", "[S]\r\nk=1\r\n");
        if (LeftOut(c)) continue;
        const bool taken = c.profileTaken;
        const int status = qdtest::RunInChild([&] {
            alarm(20);
            EXPECT_EQ(ProfileGetInt("S", "k", -1, name().c_str()), taken ? 1 : -1);
            EXPECT_EQ(ProfileWriteString("S", "k", "2", name().c_str()), taken);
            EXPECT_EQ(ProfileGetInt("S", "k", -1, name().c_str()), taken ? 2 : -1);
            return qdtest::ChildOutcome();
        });
        EXPECT_TRUE(qdtest::ExitedWith(status, 0)) << status;
        EXPECT_EQ(ReadFile(real()), taken ? "[S]\r\nk=2\r\n" : "[S]\r\nk=1\r\n");
        EXPECT_TRUE(LeftAsItWas(c, name())) << "the name is left as it was";
        if (taken) {
            EXPECT_EQ(ReadFile(name()), "[S]\r\nk=2\r\n") << "the link leads to the new profile";
        }
        ExpectDevicesIntact();
    }
}

// A terminal behind the caller's own links at the log's and the profile's names is refused as
// any device but the null one is, and never becomes the terminal of a process that has none (a
// daemon, which leads its session): the open that finds out what a name leads to asks for no
// controlling terminal.
TEST_F(SharedFolder, ATerminalInTheirPlaceIsRefusedAndNeverBecomesTheProcesssTerminal) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) GTEST_SKIP() << "no pseudo-terminals here";
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    const std::string log = Path("QDDIAGNOSTIC.TXT"), ini = Path("QDDIAGNOSTIC.INI");
    ASSERT_EQ(symlink(terminal.c_str(), log.c_str()), 0);
    ASSERT_EQ(symlink(terminal.c_str(), ini.c_str()), 0);
    const int status = qdtest::RunInChild([&] {
        alarm(20);
        if (setsid() < 0) return 2;
        EXPECT_FALSE(LogFileStart(log.c_str(), "header\n", 7));
        EXPECT_EQ(LastError(), static_cast<unsigned long>(EACCES));
        EXPECT_FALSE(LogFileAppend(log.c_str(), "line\n", 5, 0));
        EXPECT_EQ(ProfileGetInt("S", "k", -1, ini.c_str()), -1);
        EXPECT_FALSE(ProfileWriteString("S", "k", "2", ini.c_str()));
        const int tty = open("/dev/tty", O_RDONLY | O_CLOEXEC);
        EXPECT_LT(tty, 0) << "the terminal became the process's";
        EXPECT_EQ(errno, ENXIO);
        return qdtest::ChildOutcome();
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0)) << status;
    close(master);
}

// A user's own link to a profile that lies in a folder they may not create files in: the
// target is rewritten in place, and the log is appended to through the link.
TEST_F(SharedFolder, AFollowedLinkToAFileInAReadOnlyFolderIsWrittenInPlace) {
    QD_NEEDS_ROOT();
    ASSERT_EQ(chmod(Dir().c_str(), 0755), 0);
    for (const char* d : {"place", "locked"}) ASSERT_EQ(mkdir(Path(d).c_str(), 0755), 0);
    ASSERT_EQ(chown(Path("place").c_str(), kOther, kOther), 0);
    const std::string ini = Path("locked/real.ini"), log = Path("locked/real.txt");
    WriteFile(ini, "[S]\r\nk=1\r\n");
    WriteFile(log, "kept\n");
    for (const std::string& f : {ini, log}) ASSERT_EQ(chown(f.c_str(), kOther, kOther), 0);
    const std::string iniLink = Path("place/QDDIAGNOSTIC.INI");
    const std::string logLink = Path("place/QDDIAGNOSTIC.TXT");
    ASSERT_EQ(AsOther({"ln", "-s", ini, iniLink}), 0);
    ASSERT_EQ(AsOther({"ln", "-s", log, logLink}), 0);
    struct stat before;
    ASSERT_EQ(stat(ini.c_str(), &before), 0);
    const int status = qdtest::RunUnprivileged([&] {
        EXPECT_TRUE(ProfileWriteString("S", "k", "2", iniLink.c_str()));
        EXPECT_TRUE(LogFileAppend(logLink.c_str(), "line\n", 5, 0));
        return qdtest::ChildOutcome();
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    EXPECT_EQ(ReadFile(ini), "[S]\r\nk=2\r\n");
    EXPECT_EQ(ReadFile(log), "kept\nline\n");
    struct stat after;
    ASSERT_EQ(stat(ini.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten in place";
    EXPECT_TRUE(IsLink(iniLink));
    EXPECT_TRUE(IsLink(logLink));
}

// The held log removed by another user in a folder everyone may write, and a link of theirs put
// in its place: the next line refuses it, and the line after the link is gone starts a new log.
TEST_F(SharedFolder, ALinkPlantedInPlaceOfTheHeldLogIsRefused) {
    QD_NEEDS_ROOT();
    ASSERT_EQ(chmod(Dir().c_str(), 0777), 0);
    const std::string log = Path("QDDIAGNOSTIC.TXT"), target = Path("precious");
    WriteFile(target, "precious\n");
    const int status = qdtest::RunInChild([&] {
        EXPECT_TRUE(LogFileAppend(log.c_str(), "one\n", 4, 0));
        EXPECT_EQ(
            AsOther({"sh", "-c", "rm -f '" + log + "' && ln -s '" + target + "' '" + log + "'"}),
            0);
        EXPECT_FALSE(LogFileAppend(log.c_str(), "through the link\n", 17, 0));
        EXPECT_EQ(LastError(), static_cast<unsigned long>(ELOOP));
        EXPECT_EQ(unlink(log.c_str()), 0);
        EXPECT_TRUE(LogFileAppend(log.c_str(), "two\n", 4, 0));
        return qdtest::ChildOutcome();
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    EXPECT_EQ(ReadFile(target), "precious\n");
    EXPECT_EQ(ReadFile(log), "two\n");
}

}  // namespace
}  // namespace platform
}  // namespace qd
