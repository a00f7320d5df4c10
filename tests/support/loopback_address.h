#pragma once
// A loop-back address of the test's own, 127.NET.x.y with x.y from the test's
// name: CTest runs the tests of one executable side by side, and each binds the
// ports of a simulated board there.
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace vc::test {

inline std::string loopbackForThisTest(int net = 42)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::size_t h = std::hash<std::string>{}(std::string(info->test_suite_name()) + "." + info->name());
    return "127." + std::to_string(net) + "." + std::to_string(h % 250 + 1) + "." + std::to_string((h / 250) % 250 + 2);
}

} // namespace vc::test
