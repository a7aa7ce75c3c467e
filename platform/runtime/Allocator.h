#pragma once

namespace platform {

// Keeps freed large buffers (frames of megabytes) in the heap for reuse
// instead of returning them to the system after every message: otherwise
// each large message pays for fresh pages, which costs more than the
// message's own work. Call once at program start.
void KeepLargeBuffersInHeap() noexcept;

}  // namespace platform
