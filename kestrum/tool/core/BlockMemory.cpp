/*
 * Gives out raw memory for BlockMemory and releases it again through the pointer's deleter. Both
 * ways of allocating, posix_memalign and malloc, return memory that free accepts, so one deleter
 * serves them.
 */
#include "tool/core/BlockMemory.h"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kestrum::tool {

void BlockFree::operator()(unsigned char* Block) const noexcept
{
    std::free(Block);
}

BlockMemory AllocateBlock(std::size_t Bytes)
{
    void* memory = nullptr;
#if defined(__linux__)
    if (Bytes >= HugeBlockBytes) {
        if (posix_memalign(&memory, HugeBlockBytes, Bytes) != 0)
            throw std::bad_alloc();
        // Only advice: without huge pages the block is ordinary memory.
        madvise(memory, Bytes, MADV_HUGEPAGE);
        return BlockMemory(static_cast<unsigned char*>(memory));
    }
#endif
    // malloc(0) may return null, which the check below would take for exhausted memory, so an
    // empty request asks for one byte.
    memory = std::malloc(Bytes == 0 ? 1 : Bytes);
    if (memory == nullptr)
        throw std::bad_alloc();
    return BlockMemory(static_cast<unsigned char*>(memory));
}

}  // namespace kestrum::tool
