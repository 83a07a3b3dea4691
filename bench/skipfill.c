/* skipfill: an LD_PRELOAD library for the cost study. It counts the calls of
 * memset(buffer, 0xFE, 16384), which a Qt built with
 * -ftrivial-auto-var-init=pattern makes to fill the stack buffer of
 * QTextStream's refill (char buf[16384]) before every read, and with
 * SKIPFILL=1 skips them: the refill reads into the buffer at once, so the
 * fill is never looked at. At exit it writes the count to standard error as
 * "skipfill: N fills of 16384 bytes (skipped|done)". For measurement only. */

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned long fills;
static int skipping = -1;

__attribute__((destructor)) static void report(void)
{
    fprintf(stderr, "skipfill: %lu fills of 16384 bytes (%s)\n", fills, skipping == 1 ? "skipped" : "done");
}

void *memset(void *s, int c, size_t n)
{
    static void *(*real)(void *, int, size_t);
    if (!real) {
        *(void **)&real = dlsym(RTLD_NEXT, "memset"); /* as POSIX suggests, without a cast ISO C forbids */
        const char *skip = getenv("SKIPFILL");
        skipping = skip && strcmp(skip, "1") == 0;
    }
    if (c == 0xFE && n == 16384) {
        ++fills;
        if (skipping == 1)
            return s;
    }
    return real(s, c, n);
}
