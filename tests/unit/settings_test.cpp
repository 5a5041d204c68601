// The profile's edit interface for several processes: a list edited by two processes at once
// through EditListOption keeps every key either of them added. POSIX only: the two processes are
// forked (the same holds on Win32 through the contract suite's profile lock cases).
#ifndef _WIN32
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "filters/line_list.h"
#include "fixture.h"
#include "profile/profile_template.h"
#include "profile/settings.h"

using namespace qdtest;

namespace {

struct AddKey {
    std::string path;
    int line;
};

bool Add(qd::LineList* list, void* context) {
    const auto* add = static_cast<const AddKey*>(context);
    qd::LineKey key;
    return qd::MakeLineKey(add->path.c_str(), add->line, &key) && qd::ListAddKey(list, key);
}

bool Decline(qd::LineList*, void*) { return false; }

}  // namespace

TEST(Settings, ListEditsOfTwoProcessesAtOnceKeepEveryKey) {
    QD_IN_CHILD();
    constexpr int kKeys = 40;
    WriteProfile({"DIAGNOSTIC_ENABLE=0", "EXCLUDE_LINE="});
    const std::string ini = IniPath();
    std::vector<pid_t> editors;
    for (const char* file : {"a.cpp", "b.cpp"}) {
        pid_t pid = fork();
        if (pid == 0) {
            alarm(60);
            for (int line = 1; line <= kKeys; ++line) {
                AddKey add = {file, line};
                if (!qd::EditListOption(ini.c_str(), qd::kKeyExcludeLine, &Add, &add)) _exit(1);
            }
            _exit(0);
        }
        editors.push_back(pid);
    }
    for (pid_t pid : editors) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    qd::LineList list;
    qd::ReadListOption(ini.c_str(), qd::kKeyExcludeLine, &list);
    const std::string text = list.text;
    for (const char* file : {"a.cpp", "b.cpp"}) {
        for (int line = 1; line <= kKeys; ++line) {
            const std::string key = std::string(file) + "," + std::to_string(line);
            EXPECT_NE((";" + text + ";").find(";" + key + ";"), std::string::npos) << key;
        }
    }
    // An edit that declines leaves the profile as it is.
    const std::string before = ReadFile(ini);
    EXPECT_FALSE(qd::EditListOption(ini.c_str(), qd::kKeyExcludeLine, &Decline, nullptr));
    EXPECT_EQ(ReadFile(ini), before);
}

#endif
