// Module lookup finds a module only once the host has loaded it, and never loads it itself.
#include <gtest/gtest.h>

#include "fork_child.h"
#include "platform/platform.h"

#include <dlfcn.h>

namespace qd {
namespace platform {
namespace {

TEST(Modules, FindsOnlyAnAlreadyLoadedModule) {
    int status = qdtest::RunInChild([] {
        if (FindLoadedModule("KORAX17") != nullptr) return 1;
        if (FindLoadedModule("KORAX17") != nullptr) return 2;   // the first lookup loaded nothing
        void* loaded = dlopen(QD_TEST_KORAX17_PATH, RTLD_NOW);  // what the host does
        if (loaded == nullptr) return 3;
        ModuleHandle module = FindLoadedModule("KORAX17");
        if (module != loaded) return 4;
        auto answer = reinterpret_cast<int (*)()>(FindSymbol(module, "KoraxAnswer"));
        if (answer == nullptr || answer() != 17) return 5;
        if (FindSymbol(module, "NoSuchExport") != nullptr) return 6;
        if (FindSymbol(nullptr, "KoraxAnswer") != nullptr) return 7;
        return 0;
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0)) << status;
}

TEST(Modules, BadNamesFindNothing) {
    EXPECT_EQ(FindLoadedModule(nullptr), nullptr);
    EXPECT_EQ(FindLoadedModule(""), nullptr);
    EXPECT_EQ(FindLoadedModule("../KORAX17"), nullptr);
    EXPECT_EQ(FindLoadedModule(std::string(400, 'k').c_str()), nullptr);
}

}  // namespace
}  // namespace platform
}  // namespace qd
