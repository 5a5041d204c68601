// Line keys and lists: keys, the three tests, adding and removing with plain substring
// matching, limits; and the four line exports with EXCLUDE_LINE written through.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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

// A location's key kept for its repeats gives the answers of a fresh key: the same text at
// another address reuses it, other text at the same address does not, and a remembered place
// counts only while the list still holds the key there.
TEST(LocationKeys, RepeatsGiveTheAnswersOfAFreshKey) {
    LocationKey where = {};
    char path[32] = "/src/a/view.cpp";
    ASSERT_TRUE(PrepareLocationKey(path, 42, &where));
    EXPECT_STREQ(where.key.text, "view.cpp,42");
    const std::string copy = path;
    ASSERT_TRUE(PrepareLocationKey(copy.c_str(), 42, &where));
    EXPECT_STREQ(where.key.text, "view.cpp,42");
    std::memcpy(path, "/src/a/model.cpp", 17);
    ASSERT_TRUE(PrepareLocationKey(path, 42, &where));
    EXPECT_STREQ(where.key.text, "model.cpp,42");
    ASSERT_TRUE(PrepareLocationKey(path, 7, &where));
    EXPECT_STREQ(where.key.text, "model.cpp,7");
    EXPECT_FALSE(PrepareLocationKey(nullptr, 7, &where));
    EXPECT_FALSE(PrepareLocationKey(path, -1, &where));
    const std::string longPath = "/" + std::string(400, 'd') + "/long.cpp";
    ASSERT_TRUE(PrepareLocationKey(longPath.c_str(), 3, &where));
    EXPECT_STREQ(where.key.text, "long.cpp,3");

    ASSERT_TRUE(PrepareLocationKey("/src/a/view.cpp", 42, &where));
    LineList list = List("model.cpp,17;frame.cpp,230;view.cpp,42");
    for (std::size_t hint :
         {std::size_t{0}, std::size_t{26}, std::size_t{27}, std::size_t{990}, std::size_t{5000}}) {
        ListAnswer answer = {0, false, hint};
        EXPECT_TRUE(ListHasLocation(list, where, &answer)) << hint;
        EXPECT_EQ(answer.hint, 27u);
    }
    // The same bytes left after the terminator of a shorter list are not in it.
    ListAnswer answer = {0, false, 27};
    ListAssign(&list, "frame.cpp,230");
    EXPECT_STREQ(list.text + 27, "view.cpp,42") << "the old bytes are still there";
    EXPECT_FALSE(ListHasLocation(list, where, &answer));
    ListAssign(&list, "");
    EXPECT_FALSE(ListHasLocation(list, where, &answer));
    // Found inside a longer entry, as a substring search finds it.
    ListAssign(&list, "xview.cpp,421");
    EXPECT_TRUE(ListHasLocation(list, where, &answer));
    EXPECT_EQ(answer.hint, 1u);
}

// A list's answer for a location stands only while the list is as it was: after every kind of
// write, and after a copy of another list, the answer is that of a fresh search. A list that
// was never written through the list functions is searched every time.
TEST(LocationKeys, AnAnswerStandsOnlyWhileTheListIsAsItWas) {
    LocationKey where = {};
    ASSERT_TRUE(PrepareLocationKey("/src/a/view.cpp", 42, &where));
    LineKey key;
    ASSERT_TRUE(MakeLineKey("view.cpp", 42, &key));
    const LineList holding = List("model.cpp,1;view.cpp,42");
    const LineList without = List("model.cpp,1");
    LineList list = List("view.cpp,42");
    const struct {
        const char* what;
        std::function<void(LineList*)> act;
    } acts[] = {
        {"remove", [&](LineList* l) { ListRemoveKey(l, key); }},
        {"add", [&](LineList* l) { ListAddKey(l, key); }},
        {"edit out", [&](LineList* l) { ListEditKey(l, key, false); }},
        {"edit in", [&](LineList* l) { ListEditLocation(l, "/x/view.cpp", 42, true); }},
        {"assign", [&](LineList* l) { ListAssign(l, "frame.cpp,230"); }},
        {"copy of a list holding it", [&](LineList* l) { *l = holding; }},
        {"copy of a list without it", [&](LineList* l) { *l = without; }},
    };
    ListAnswer answer = {0, false, 0};
    ListAnswer other = {0, false, 0};
    EXPECT_FALSE(ListHasLocation(without, where, &other));
    for (const auto& a : acts) {
        SCOPED_TRACE(a.what);
        const bool before = ListHasLocation(list, where, &answer);
        EXPECT_EQ(ListHasLocation(list, where, &answer), before);
        a.act(&list);
        EXPECT_EQ(ListHasLocation(list, where, &answer), ListContains(list, key)) << list.text;
        EXPECT_EQ(ListHasLocation(list, where, &answer), ListContains(list, key));
    }
    LineList unversioned = {};
    std::strcpy(unversioned.text, "view.cpp,42");
    EXPECT_TRUE(ListHasLocation(unversioned, where, &answer));
    std::strcpy(unversioned.text, "view.cpp,4");
    EXPECT_FALSE(ListHasLocation(unversioned, where, &answer));
}

// Locations taking turns each keep their key and their places in a list, and give the answers
// of a fresh key: a fifth location takes the oldest slot, and changed text at the same address
// is a new location.
TEST(LocationKeys, LocationsTakingTurnsEachKeepTheirOwn) {
    RecentLocations recent = {};
    const char* paths[] = {"/a/one.cpp", "/a/two.cpp", "/a/three.cpp", "/a/four.cpp"};
    LineList list = List("four.cpp,4;three.cpp,3;two.cpp,2;one.cpp,1");
    LocationKey* first[4];
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 4; ++i) {
            LocationKey* where = RecallLocationKey(paths[i], i + 1, &recent);
            ASSERT_NE(where, nullptr);
            if (round == 0) first[i] = where;
            EXPECT_EQ(where, first[i]) << "the same slot on every turn";
            EXPECT_EQ(std::string(where->key.text),
                      std::string(paths[i] + 3) + "," + std::to_string(i + 1));
            EXPECT_TRUE(ListHasLocation(list, *where, &where->exclude));
        }
    }
    LocationKey* fifth = RecallLocationKey("/a/five.cpp", 5, &recent);
    EXPECT_EQ(fifth, first[0]) << "the oldest slot";
    EXPECT_STREQ(fifth->key.text, "five.cpp,5");
    EXPECT_FALSE(ListHasLocation(list, *fifth, &fifth->exclude));
    char changing[32] = "/a/two.cpp";
    EXPECT_EQ(RecallLocationKey(changing, 2, &recent), first[1]);
    std::memcpy(changing, "/a/six.cpp", 11);
    LocationKey* six = RecallLocationKey(changing, 2, &recent);
    EXPECT_STREQ(six->key.text, "six.cpp,2");
    EXPECT_FALSE(ListHasLocation(list, *six, &six->exclude));
    EXPECT_EQ(RecallLocationKey(nullptr, 1, &recent), nullptr);
    EXPECT_EQ(RecallLocationKey("/a/one.cpp", -1, &recent), nullptr);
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
    // Each edit is made to the list as the profile holds it now, and the process takes the
    // result: what someone else wrote there meanwhile stays, here and in the profile.
    platform::ProfileWriteString("DIAGNOSTIC_OPTIONS", "EXCLUDE_LINE", "other.cpp,1;f.cpp,20",
                                 qdtest::IniPath().c_str());
    QDDebugSetLineEnable("f.cpp", 30, false);
    EXPECT_EQ(profileList(), "other.cpp,1;f.cpp,20;f.cpp,30");
    EXPECT_FALSE(QDDebugIsLineEnable("other.cpp", 1));
    // Written even when nothing changed: the key was not in the list, which is written as the
    // profile holds it (a missing key appears, empty).
    platform::ProfileWriteString("DIAGNOSTIC_OPTIONS", "EXCLUDE_LINE", "other",
                                 qdtest::IniPath().c_str());
    QDDebugSetLineEnable("f.cpp", 99, true);
    EXPECT_EQ(profileList(), "other");
    EXPECT_STREQ(qdtest::St().excludeLine.text, "other");
    qdtest::WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1"});
    QDDebugSetLineEnable("f.cpp", 99, true);
    EXPECT_EQ(profileList(), "");
    QDDebugSetLineEnable("f.cpp", 20, false);
    // The next initialisation reads back what was written.
    ASSERT_TRUE(QDDebugInit(false));
    EXPECT_STREQ(qdtest::St().excludeLine.text, "f.cpp,20");
    // A null path matches nothing and adds nothing.
    QDDebugSetLineEnable(nullptr, 5, false);
    EXPECT_EQ(profileList(), "f.cpp,20");
    EXPECT_TRUE(QDDebugIsLineEnable(nullptr, 5));
}

// A key that holds a line break could never be written as the profile's one line of the list:
// both setters refuse the path, so that no such key is ever in a list, and every later edit
// still reaches the profile. The query stays a plain test.
TEST(LineExports, APathWithALineBreakInItsFileNameIsNeverAKeyOfAList) {
    QD_IN_CHILD();
    qdtest::Script script;
    qdtest::WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1", "EXCLUDE_LINE=a.cpp,1"});
    ASSERT_TRUE(QDDebugInit(false));
    for (const char* path : {"src/two\nlines.cpp", "c:\\src\\cr\r.cpp", "\n", "x\r\n.cpp"}) {
        SCOPED_TRACE(path);
        QDDebugSetLineEnable(path, 3, false);
        QDDebugSetLineForceToLog(path, 3, true);
        EXPECT_TRUE(QDDebugIsLineEnable(path, 3));
        EXPECT_FALSE(QDDebugIsLineForceToLog(path, 3));
    }
    EXPECT_STREQ(qdtest::St().excludeLine.text, "a.cpp,1");
    EXPECT_STREQ(qdtest::St().forceToLogLines.text, "");
    QDDebugSetLineEnable("b.cpp", 2, false);
    QDDebugSetLineForceToLog("b.cpp", 2, true);
    char list[1000];
    platform::ProfileGetString("DIAGNOSTIC_OPTIONS", "EXCLUDE_LINE", "", list, sizeof list,
                               qdtest::IniPath().c_str());
    EXPECT_STREQ(list, "a.cpp,1;b.cpp,2");
    EXPECT_TRUE(QDDebugIsLineForceToLog("b.cpp", 2));
    // Only the file name counts: a line break in a folder's name is cut off with the folder.
    QDDebugSetLineEnable("dir\nname/c.cpp", 4, false);
    EXPECT_FALSE(QDDebugIsLineEnable("c.cpp", 4));
}

// A list that a person made longer than a list holds is read cut, and never written back cut:
// an edit leaves the profile as it is and changes this process's list alone.
TEST(LineExports, AnEditLeavesAListLongerThanAListHoldsAsItIs) {
    QD_IN_CHILD();
    qdtest::Script script;
    std::string longList = "a.cpp,1";
    while (longList.size() < 1200) longList += ";f" + std::to_string(longList.size()) + ".cpp,1";
    qdtest::WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1", "EXCLUDE_LINE=" + longList});
    ASSERT_TRUE(QDDebugInit(false));
    EXPECT_EQ(std::strlen(qdtest::St().excludeLine.text), 999u);
    const std::string before = qdtest::ReadFile(qdtest::IniPath());
    QDDebugSetLineEnable("a.cpp", 1, true);
    EXPECT_EQ(qdtest::ReadFile(qdtest::IniPath()), before);
    EXPECT_TRUE(QDDebugIsLineEnable("a.cpp", 1));
    EXPECT_EQ(std::string(qdtest::St().excludeLine.text), longList.substr(8, 999 - 8));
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
