#pragma once

#include <atomic>
#include <cstddef>

namespace vltn::test
{
/** Counts heap allocations made on the calling thread while an instance is alive. */
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    /** Allocations counted since construction. */
    std::size_t count() const;

private:
    std::size_t start;
};
} // namespace vltn::test
