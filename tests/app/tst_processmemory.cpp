// The allocator setting the program starts with: a block the size of a big
// list's row array comes from the heap, and freeing it keeps the memory at
// hand for the next one instead of giving it back to the system.
#include "base/ProcessMemory.h"

#include <QTest>

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <cstdlib>
#include <cstring>

class tst_ProcessMemory : public QObject
{
    Q_OBJECT
private slots:
    void freedBlocksStayAtHand();
};

void tst_ProcessMemory::freedBlocksStayAtHand()
{
#if defined(__GLIBC__)
    QVERIFY(ProcessMemory::keepFreedMemoryAtHand());
    // Larger than glibc's own threshold for blocks of their own (128 KiB at
    // start), smaller than the program's.
    constexpr size_t size = 3 * 1024 * 1024;
    static_assert(size < size_t(ProcessMemory::kOwnPagesFrom));
    const struct mallinfo2 before = ::mallinfo2();
    void *block = std::malloc(size);
    QVERIFY(block);
    std::memset(block, 1, size);
    const struct mallinfo2 held = ::mallinfo2();
    QCOMPARE(held.hblkhd, before.hblkhd); // no pages of its own
    std::free(block);
    const struct mallinfo2 freed = ::mallinfo2();
    QVERIFY(freed.keepcost >= size); // the freed block is still the heap's
    // The next such block takes the same memory: the heap neither grows nor maps.
    block = std::malloc(size);
    QVERIFY(block);
    std::memset(block, 2, size);
    const struct mallinfo2 again = ::mallinfo2();
    std::free(block);
    QCOMPARE(again.arena, freed.arena);
    QCOMPARE(again.hblkhd, before.hblkhd);
#else
    QSKIP("the allocator here has no such setting");
#endif
}

QTEST_GUILESS_MAIN(tst_ProcessMemory)
#include "tst_processmemory.moc"
