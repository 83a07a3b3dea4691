#include "heap.h"

#include <cstdlib> // defines __GLIBC__ where it is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace heap {

void keepFreedTop()
{
#if defined(__GLIBC__)
    mallopt(M_TOP_PAD, 1024 * 1024);
#endif
}

} // namespace heap
