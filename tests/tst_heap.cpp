// Tests of heap: what is freed at the top of the heap stays there for the
// next allocation of its size, as the stream's position query makes one at
// every call, rather than go back to the system and be taken again (glibc
// gives it back otherwise once more than 128 KiB are free there).

#include "heap.h"

#include <QtTest>

#include <cstdlib>

#include <unistd.h>

class tst_Heap : public QObject
{
    Q_OBJECT

private slots:
    void freedTopIsKept();
};

void tst_Heap::freedTopIsKept()
{
#if !defined(__GLIBC__)
    QSKIP("the heap is glibc's to keep");
#else
    heap::keepFreedTop();
    // Two blocks below the size that glibc maps alone, taken at the heap's
    // top and freed, as a query does; the second time the program break
    // must stay where it is, neither raised for them nor lowered after.
    constexpr std::size_t size = std::size_t(100) * 1024;
    const void *top = nullptr;
    for (int round = 0; round < 2; ++round) {
        void *first = std::malloc(size);
        void *second = std::malloc(size);
        const void *taken = sbrk(0);
        std::free(second);
        std::free(first);
        QVERIFY(first && second);
        if (round == 1) {
            QCOMPARE(taken, top);
            QCOMPARE(sbrk(0), top);
        }
        top = sbrk(0);
    }
#endif
}

QTEST_GUILESS_MAIN(tst_Heap)
#include "tst_heap.moc"
