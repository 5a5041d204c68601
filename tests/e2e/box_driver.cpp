// The parts of BoxDriver common to both platforms.
#include "box_driver.h"

#include <gtest/gtest.h>

#include "child.h"

namespace e2e {

std::string CurrentTestFilter() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
}

std::string PlaceInFreshDir(std::string* dir) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string tag = info->name();
    for (char& c : tag)
        if (c == '/') c = '_';  // parameterised names carry a slash
    *dir = qdtest::FreshDir(tag);
    return qdtest::PlaceSelf(*dir);
}

}  // namespace e2e
