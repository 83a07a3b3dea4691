/*
 * failseek: an LD_PRELOAD library for the tests of s19check.
 *
 * It watches every lseek on a file named "test.s19" and can make chosen ones
 * fail with EIO, which makes QTextStream::pos() report -1 on the unmodified
 * program. Seeks on any other file pass through untouched.
 *
 *   FAILSEEK_CALLS  comma-separated numbers, counted from 1, of the seeks on
 *                   test.s19 that fail
 *   FAILSEEK_LOG    file to which one line per seek on test.s19 is appended:
 *                   "<number> <offset> <whence> ok|EIO"
 */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static const char watchedName[] = "test.s19";
static unsigned long seekCount;

static int isWatched(int fd)
{
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd); // fits any int
    const ssize_t len = readlink(link, target, sizeof target - 1);
    if (len < 0)
        return 0;
    target[len] = '\0';
    const char *slash = strrchr(target, '/');
    return strcmp(slash ? slash + 1 : target, watchedName) == 0;
}

static int isChosen(unsigned long number)
{
    const char *list = getenv("FAILSEEK_CALLS");
    while (list && *list) {
        char *end;
        const unsigned long chosen = strtoul(list, &end, 10);
        if (end == list)
            return 0;
        if (chosen == number)
            return 1;
        list = (*end == ',') ? end + 1 : NULL;
    }
    return 0;
}

static void logSeek(unsigned long number, long long offset, int whence, int failed)
{
    const char *path = getenv("FAILSEEK_LOG");
    if (!path)
        return;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    dprintf(fd, "%lu %lld %d %s\n", number, offset, whence, failed ? "EIO" : "ok");
    close(fd);
}

/* Decides for one seek on fd; returns 1 when it is to fail. */
static int interceptSeek(int fd, long long offset, int whence)
{
    const int savedErrno = errno; /* readlink and the log must not leak into errno */
    int failed = 0;
    if (isWatched(fd)) {
        const unsigned long number = ++seekCount;
        failed = isChosen(number);
        logSeek(number, offset, whence, failed);
    }
    errno = savedErrno;
    return failed;
}

off_t lseek(int fd, off_t offset, int whence)
{
    static off_t (*next)(int, off_t, int);
    if (!next)
        *(void **)&next = dlsym(RTLD_NEXT, "lseek");
    if (interceptSeek(fd, offset, whence)) {
        errno = EIO;
        return -1;
    }
    return next(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence)
{
    static off64_t (*next)(int, off64_t, int);
    if (!next)
        *(void **)&next = dlsym(RTLD_NEXT, "lseek64");
    if (interceptSeek(fd, offset, whence)) {
        errno = EIO;
        return -1;
    }
    return next(fd, offset, whence);
}
