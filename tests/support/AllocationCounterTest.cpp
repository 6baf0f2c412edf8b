#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>

// Every allocation-free check is only as good as this counter, in each build the tests run in:
// plain, and under each sanitizer, which takes the allocator over in its own way.
namespace
{
int* volatile sink = nullptr; // keeps the compiler from leaving a new and delete pair out

TEST (AllocationCounter, CountsWhatItsOwnThreadAllocatesWhileItLives)
{
    vltn::test::AllocationCounter counter;
    sink = new int (1);
    delete sink;
    EXPECT_EQ (counter.count(), 1u);

    std::thread other (
        []
        {
            for (int i = 0; i < 10; ++i)
            {
                sink = new int (i);
                delete sink;
            }
        });
    const auto withThread = counter.count();
    other.join();
    EXPECT_EQ (counter.count(), withThread);
}
} // namespace
