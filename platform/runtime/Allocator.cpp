/*
 * Raises glibc malloc's mmap, trim and top-pad thresholds, so buffers of many megabytes stay in
 * the heap after being freed.
 */
#include "platform/runtime/Allocator.h"

#include <malloc.h>

namespace platform {

void KeepLargeBuffersInHeap() noexcept
{
    constexpr int MiB = 1 << 20;
    mallopt(M_MMAP_THRESHOLD, 64 * MiB);
    mallopt(M_TRIM_THRESHOLD, 128 * MiB);
    mallopt(M_TOP_PAD, 16 * MiB);
}

}  // namespace platform
