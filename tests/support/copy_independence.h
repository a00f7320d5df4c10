#pragma once
// A copy of a copyable DSP block must be a block of its own. Given an original
// and an untouched twin of it, this runs both on `first`, copies the original,
// and checks that the copy gives what the original gives on `second`; then it
// resets the copy (where the block can be reset) and runs it on `other`, and
// checks that the original still goes on exactly as its twin. `run(block, input)`
// returns the block's output as a comparable value.
#include <gtest/gtest.h>

namespace vc::test {

template <class Block, class Run, class Input>
void expectCopyRunsIndependently(Block& original, Block& twin, Run run, const Input& first, const Input& second,
                                 const Input& other)
{
    run(original, first);
    run(twin, first);
    Block copy = original;
    const auto fromOriginal = run(original, second);
    EXPECT_EQ(run(copy, second), fromOriginal);
    EXPECT_EQ(run(twin, second), fromOriginal);
    if constexpr (requires { copy.reset(); }) copy.reset();
    run(copy, other);
    EXPECT_EQ(run(original, first), run(twin, first));
}

} // namespace vc::test
