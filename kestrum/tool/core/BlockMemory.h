#pragma once

// Memory for the packed blocks of a large result. Writing a million records first touches every
// page of their blocks, and on a virtual machine each 4 KB page fault costs more than the copy into
// it; a large block is therefore asked for in huge pages where the system has them (Linux's
// transparent huge pages, given on request). Elsewhere it is ordinary memory.

#include <cstddef>
#include <memory>

namespace kestrum::tool {

struct BlockFree {
    void operator()(unsigned char* Block) const noexcept;
};

using BlockMemory = std::unique_ptr<unsigned char[], BlockFree>;

// Bytes of uninitialised memory; raises std::bad_alloc when there is none.
BlockMemory AllocateBlock(std::size_t Bytes);

// The size from which a block is worth huge pages: one huge page.
inline constexpr std::size_t HugeBlockBytes = std::size_t(2) * 1024 * 1024;

}  // namespace kestrum::tool
