#pragma once

#include <cstddef>

namespace torvane::test
{
/** Counts heap allocations (operator new, malloc, calloc, realloc) made on the
    current thread while an instance is alive. */
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();

    std::size_t count() const noexcept;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    std::size_t startCount;
    bool wasCounting;
};
} // namespace torvane::test
