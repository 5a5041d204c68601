// Fuzzes line keys and line lists with random sequences of builds, adds, removes, lookups and
// assignments. Invariants: a key is at most 263 characters and ends with its line number; a
// list never passes 999 characters and is always terminated inside its field; an add puts the
// key in the list or, when it does not fit, changes nothing; a remove takes out exactly the key
// and one separator; the dispatcher's tests agree with the lookups, and so does the answer kept
// for one location across every later edit.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filters/line_list.h"

namespace {

using namespace qd;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

std::string Text(const LineList& list) {
    Check(std::memchr(list.text, '\0', sizeof list.text) != nullptr,
          "list terminated in its field");
    std::string t(list.text);
    Check(t.size() <= 999, "list at most 999 characters");
    return t;
}

void CheckKey(const char* path, int line, const LineKey& key, bool made) {
    Check(made == (path != nullptr), "a key for every path, none for null");
    Check(std::memchr(key.text, '\0', sizeof key.text) != nullptr, "key terminated in its field");
    std::string k(key.text);
    Check(k.size() <= 263, "key at most 263 characters");
    if (!made) return;
    std::string number = "," + std::to_string(line);
    Check(k.size() >= number.size() &&
              k.compare(k.size() - number.size(), number.size(), number) == 0,
          "key ends with its line number");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    LineList list;
    ListAssign(&list, nullptr);
    Check(Text(list).empty(), "null assigns an empty list");
    // The first location that lists can match, asked again after every step.
    LocationKey kept = {};
    ListAnswer keptAnswer = {0, false, 0};
    bool keeping = false;
    while (in.remaining_bytes() > 0) {
        Check(!keeping || ListHasLocation(list, kept, &keptAnswer) == ListContains(list, kept.key),
              "a kept answer is the answer of the list as it is now");
        const int op = in.ConsumeIntegralInRange(0, 3);
        const bool nullPath = in.ConsumeProbability<float>() < 0.05f;
        const std::string pathText = in.ConsumeRandomLengthString(400);
        const char* path = nullPath ? nullptr : pathText.c_str();
        const int line = in.ConsumeIntegral<int>();
        LineKey key;
        const bool made = MakeLineKey(path, line, &key);
        CheckKey(path, line, key, made);
        const std::string before = Text(list), k = key.text;
        const bool contained = made && before.find(k) != std::string::npos;
        Check(!made || ListContains(list, key) == contained, "lookup is a substring search");
        LocationKey where = {};
        ListAnswer answer = {0, false, in.ConsumeIntegralInRange<std::size_t>(0, 1100)};
        Check(PrepareLocationKey(path, line, &where) == (made && line >= 0),
              "a location key exactly where the lists can match");
        Check(!(made && line >= 0) || std::string(where.key.text) == k,
              "the location's key is the key");
        Check(!(made && line >= 0) || ListHasLocation(list, where, &answer) == contained,
              "a lookup from any place remembered is the substring search");
        Check(IsExcluded(list, path, line) == (contained && line >= 0 && !before.empty()),
              "exclude test agrees with the lookup");
        Check(IsForcedToLog(list, path, line) == IsExcluded(list, path, line),
              "force-to-log test follows the same rule");
        Check(IsIncluded(list, path, line) ==
                  (path != nullptr && line >= 0 && (before.empty() || contained)),
              "include test agrees with the lookup");
        if (!keeping && made && line >= 0) {
            keeping = PrepareLocationKey(path, line, &kept);
            keptAnswer.hint = answer.hint;
        }
        if (!made) continue;
        if (op == 0) {
            const bool added = ListAddKey(&list, key);
            const std::string after = Text(list);
            if (contained || !added) {
                Check(after == before, "an add that finds or cannot fit the key changes nothing");
                Check(contained || before.size() + (before.empty() ? 0 : 1) + k.size() > 999,
                      "an add is refused only when the key does not fit");
            } else {
                Check(after == before + (before.empty() ? "" : ";") + k, "an add appends the key");
            }
            Check(ListContains(list, key) == (contained || added), "an added key is found");
        } else if (op == 1) {
            ListRemoveKey(&list, key);
            const std::string after = Text(list);
            std::size_t expect = !contained                  ? before.size()
                                 : before.size() == k.size() ? 0
                                                             : before.size() - k.size() - 1;
            if (k.empty()) expect = before.size();
            Check(after.size() == expect, "a remove takes the key and one separator");
        } else if (op == 2) {
            ListAssign(&list, pathText.c_str());
            Check(Text(list) == pathText.substr(0, 999).c_str(), "assign copies at most 999");
        }
    }
    return 0;
}
