#pragma once

// Included by a benchmark that compares sizes of one operation: glibc gives the pages of a freed block of 128 KB or
// more (and a free top of the heap past twice that) back to the kernel, so an operation whose buffers pass those
// thresholds faults them in again at every iteration while a smaller one reuses warm pages, and the larger size
// measured faults (dear on a virtual machine) that the smaller did not. With these settings the heap keeps its pages
// and every size runs on warm memory, as the smaller already did.
#include <malloc.h>

namespace lumora::bench {

[[maybe_unused]] inline bool const heapKeepsItsPages
    = mallopt(M_MMAP_THRESHOLD, 64 << 20) == 1 && mallopt(M_TRIM_THRESHOLD, 64 << 20) == 1;

} // namespace lumora::bench
