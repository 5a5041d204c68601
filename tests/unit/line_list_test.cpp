// Line keys and lists: keys, the three tests, adding and removing with plain substring
// matching, limits; and the four line exports with EXCLUDE_LINE written through.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "filters/line_list.h"
#include "fixture.h"

using namespace qd;

namespace {

std::string Key(const char* path, int line) {
    LineKey key;
    return MakeLineKey(path, line, &key) ? std::string(key.text) : std::string("<null>");
}

LineList List(const char* text) {
    LineList list;
    ListAssign(&list, text);
    return list;
}

}  // namespace

TEST(LineKey, FileNamePartCommaAndLine) {
    struct Case {
        const char* path;
        int line;
        const char* key;
    } cases[] = {
        {"c:\\src\\view.cpp", 42, "view.cpp,42"},
        {"/home/u/src/view.cpp", 7, "view.cpp,7"},
        {"src/win\\mixed.c", 1, "mixed.c,1"},
        {"bare.c", 7, "bare.c,7"},
        {"dir/", 3, ",3"},
        {"a.c", -1, "a.c,-1"},
        {"a.c", -2147483647 - 1, "a.c,-2147483648"},
        {nullptr, 1, "<null>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Key(c.path, c.line), c.key) << c.path;
}

TEST(LineKey, LongFileNameIsCutToTheFieldKeepingTheLine) {
    std::string name(1000, 'n');
    std::string key = Key(name.c_str(), 123);
    EXPECT_EQ(key.size(), 263u);
    EXPECT_EQ(key.substr(key.size() - 4), ",123");
}

TEST(LineTests, IncludeExcludeAndForceRules) {
    struct Case {
        const char* list;
        const char* path;
        int line;
        bool included, excluded;
    };
    const Case cases[] = {
        {"", "a.cpp", 1, true, false},   // empty include admits, empty exclude drops none
        {"", nullptr, 1, false, false},  // null paths never match
        {"a.cpp,1", nullptr, 1, false, false},
        {"", "a.cpp", -1, false, false},  // nor negative lines
        {"a.cpp,-1", "a.cpp", -1, false, false},
        {"a.cpp,12", "a.cpp", 12, true, true},
        {"a.cpp,12", "x/a.cpp", 1, true, true},  // line 1 is found inside line 12
        {"a.cpp,12", "a.cpp", 2, false, false},
        {"longa.cpp,5", "a.cpp", 5, true, true},  // a longer name ending the same way
        {"a.cpp,5", "b.cpp", 5, false, false},
        {"x.c,1;a.cpp,5;y.c,2", "a.cpp", 5, true, true},
    };
    for (const Case& c : cases) {
        LineList list = List(c.list);
        EXPECT_EQ(IsIncluded(list, c.path, c.line), c.included) << c.list << " " << c.line;
        EXPECT_EQ(IsExcluded(list, c.path, c.line), c.excluded) << c.list << " " << c.line;
        EXPECT_EQ(IsForcedToLog(list, c.path, c.line), c.excluded) << c.list << " " << c.line;
    }
}

TEST(LineLists, AddAndRemoveWithSubstringSemantics) {
    struct Step {
        bool add;
        const char* path;
        int line;
        const char* after;
    } steps[] = {
        {false, "f.cpp", 10, ""},  // removing from an empty list
        {true, "f.cpp", 10, "f.cpp,10"},
        {true, "f.cpp", 20, "f.cpp,10;f.cpp,20"},
        {true, "f.cpp", 20, "f.cpp,10;f.cpp,20"},  // already there
        {false, "f.cpp", 10, "f.cpp,20"},          // at the start: the separator after it goes
        {true, "f.cpp", 30, "f.cpp,20;f.cpp,30"},
        {false, "f.cpp", 30, "f.cpp,20"},  // inside: the separator before it goes
        {false, "f.cpp", 20, ""},          // the whole list
        {true, "f.cpp", 12, "f.cpp,12"},
        {true, "f.cpp", 1, "f.cpp,12"},  // "f.cpp,1" is found inside "f.cpp,12"
        {false, "f.cpp", 1, ""},         // removes it and the one character after
    };
    LineList list = List("");
    for (const Step& s : steps) {
        LineKey key;
        ASSERT_TRUE(MakeLineKey(s.path, s.line, &key));
        if (s.add) {
            ListAddKey(&list, key);
        } else {
            ListRemoveKey(&list, key);
        }
        EXPECT_STREQ(list.text, s.after) << (s.add ? "add " : "remove ") << key.text;
    }
}

TEST(LineLists, NeverPastTheField) {
    LineList list = List(std::string(2000, 'x').c_str());
    EXPECT_EQ(std::strlen(list.text), 999u);
    list = List(std::string(990, 'x').c_str());
    LineKey key;
    MakeLineKey("file.cpp", 1234, &key);
    EXPECT_FALSE(ListAddKey(&list, key));  // would pass 999 characters: not added
    EXPECT_EQ(std::strlen(list.text), 990u);
    list = List(std::string(985, 'x').c_str());
    EXPECT_TRUE(ListAddKey(&list, key));  // 985 + 1 + 13 = 999 fits exactly
    EXPECT_EQ(std::strlen(list.text), 999u);
}

TEST(LineExports, ExcludeListIsWrittenThroughAfterEveryEdit) {
    QD_IN_CHILD();
    qdtest::Script script;
    qdtest::WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1"});
    ASSERT_TRUE(QDDebugInit(false));
    auto profileList = [] {
        char buf[1000];
        platform::ProfileGetString("DIAGNOSTIC_OPTIONS", "EXCLUDE_LINE", "<absent>", buf,
                                   sizeof buf, qdtest::IniPath().c_str());
        return std::string(buf);
    };
    QDDebugSetLineEnable("c:\\src\\f.cpp", 10, false);
    QDDebugSetLineEnable("c:\\src\\f.cpp", 20, false);
    EXPECT_EQ(profileList(), "f.cpp,10;f.cpp,20");
    EXPECT_FALSE(QDDebugIsLineEnable("f.cpp", 10));
    EXPECT_TRUE(QDDebugIsLineEnable("f.cpp", 30));
    QDDebugSetLineEnable("f.cpp", 10, true);
    EXPECT_EQ(profileList(), "f.cpp,20");
    // An edit made meanwhile by another writer (another process, a person) is the list the
    // next edit starts from, not the one loaded by the last initialisation.
    platform::ProfileWriteString("DIAGNOSTIC_OPTIONS", "EXCLUDE_LINE", "other.cpp,1;f.cpp,20",
                                 qdtest::IniPath().c_str());
    QDDebugSetLineEnable("f.cpp", 30, false);
    EXPECT_EQ(profileList(), "other.cpp,1;f.cpp,20;f.cpp,30");
    EXPECT_STREQ(qdtest::St().excludeLine.text, "other.cpp,1;f.cpp,20;f.cpp,30");
    // Written even when nothing changed.
    platform::ProfileWriteString("DIAGNOSTIC_OPTIONS", "EXCLUDE_LINE", "f.cpp,20",
                                 qdtest::IniPath().c_str());
    QDDebugSetLineEnable("f.cpp", 99, true);
    EXPECT_EQ(profileList(), "f.cpp,20");
    // A profile without the key keeps the list in memory, and gets it.
    qdtest::WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1"});
    QDDebugSetLineEnable("f.cpp", 99, true);
    EXPECT_EQ(profileList(), "f.cpp,20");
    // The next initialisation reads back what was written.
    ASSERT_TRUE(QDDebugInit(false));
    EXPECT_STREQ(qdtest::St().excludeLine.text, "f.cpp,20");
    // A null path matches nothing, adds nothing and writes nothing.
    const std::string before = qdtest::ReadFile(qdtest::IniPath());
    QDDebugSetLineEnable(nullptr, 5, false);
    EXPECT_EQ(qdtest::ReadFile(qdtest::IniPath()), before);
    EXPECT_TRUE(QDDebugIsLineEnable(nullptr, 5));
}

TEST(LineExports, ForceToLogLivesInMemoryAndSurvivesInitialisation) {
    QD_IN_CHILD();
    qdtest::Script script;
    qdtest::WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=2"});
    ASSERT_TRUE(QDDebugInit(false));
    std::string before = qdtest::ReadFile(qdtest::IniPath());
    QDDebugSetLineForceToLog("a.cpp", 3, true);
    EXPECT_TRUE(QDDebugIsLineForceToLog("a.cpp", 3));
    EXPECT_FALSE(QDDebugIsLineForceToLog("a.cpp", 4));
    ASSERT_TRUE(QDDebugInit(true));
    EXPECT_TRUE(QDDebugIsLineForceToLog("a.cpp", 3));
    EXPECT_EQ(qdtest::ReadFile(qdtest::IniPath()), before);
    QDDebugSetLineForceToLog("a.cpp", 3, false);
    EXPECT_FALSE(QDDebugIsLineForceToLog("a.cpp", 3));
    // Both queries answer false while the engine is disabled.
    QDDebugSetLineForceToLog("a.cpp", 3, true);
    g_bQDDebugEnable = false;
    EXPECT_FALSE(QDDebugIsLineForceToLog("a.cpp", 3));
    EXPECT_FALSE(QDDebugIsLineEnable("a.cpp", 3));
}

TEST(LineExports, EditBeforeTheFirstInitialisationStaysInMemory) {
    QD_IN_CHILD();
    QDDebugSetLineEnable("a.cpp", 1, false);
    EXPECT_STREQ(qdtest::St().excludeLine.text, "a.cpp,1");
    EXPECT_FALSE(qdtest::FileExists(qdtest::IniPath()));
}
