#pragma once
// Settings that govern the whole host process, made once at its start-up before any thread runs.
// Programs that stand in for the host (the benches of the window) make them the same way.
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace hostprocess {

// A list of a million runs lives in blocks of megabytes (its columns, its view, its key index)
// that a live list grows and gives up again. glibc raises its mmap threshold to the size of every
// such block freed, so the next ones come from the heap, and a block freed there stays with the
// process: the window grew by a tenth after its first updates. With the threshold fixed, blocks
// of a megabyte or more come from the system and go back to it when freed.
inline void ApplyProcessSettings()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}

} // namespace hostprocess
