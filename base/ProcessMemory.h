#pragma once

// How this process's memory allocator hands memory back to the system.
//
// Filling a list of thousands of rows allocates and frees some megabytes
// each time; an allocator that returns freed memory at once has the next
// fill fault every page in again, which on some machines (virtual ones
// above all) costs more than the folder's own file-system work.  The
// program keeps a modest reserve at hand instead.  Called once, first thing
// in main(); the platform's own call lives in ProcessMemoryPosix.cpp, and
// where the allocator offers no such setting it does nothing.
namespace ProcessMemory {

// The reserve kept at the top of the heap once grown, in bytes.
inline constexpr int kKeptReserve = 16 * 1024 * 1024;
// Blocks at least this large get pages of their own, given back when freed
// (a rendered page, a whole document in memory); smaller ones come from the
// heap and its reserve.
inline constexpr int kOwnPagesFrom = 4 * 1024 * 1024;

// Sets both; true when the allocator took them.
bool keepFreedMemoryAtHand();

} // namespace ProcessMemory
