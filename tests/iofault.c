/*
 * iofault: an LD_PRELOAD library for the tests of s19check, which makes the
 * reads and seeks of the file "test.s19", and the flushes of standard output,
 * misbehave on chosen calls, so that the unmodified program meets a failing
 * or lying file or report. Calls on any other file pass through untouched,
 * and so do all calls when nothing is chosen.
 *
 * Reads and seeks of test.s19 are counted apart, each from 1; a seek of 0
 * bytes from where the file is (lseek(fd, 0, SEEK_CUR)) only asks where that
 * is, and is logged as a "tell" that is neither counted nor faulted. The
 * flushes of standard output (fflush(stdout)) that the program makes itself,
 * not through a library such as Qt, are counted too. Each variable is a
 * comma-separated list of faults for chosen calls:
 *
 *   IOFAULT_SEEKS  N      seek N fails with EIO
 *                  N+K    seek N lands K bytes past the offset asked for
 *                  N-K    ... K bytes before it
 *   IOFAULT_READS  N      read N fails with EIO
 *                  N-     read N and every later one fail with EIO
 *                  N:dI   read N drops byte I of what it read
 *                  N:uI   read N doubles byte I (it reads one byte less)
 *                  N:xI=V read N returns the byte value V (0-255) at I
 *                  N:tS   before read N, the file is cut to S bytes
 *                  N:wI   before read N, byte I of the file is written
 *                         over with a 'Z' (its size stays)
 *                  N:aK   before read N, K bytes "S" are appended to it
 *                  N:pMS  read N first waits MS milliseconds, as on a slow
 *                         disk, so that a run is sure to be under way then
 *   IOFAULT_FLUSHES N     flush N returns EOF with EIO, but leaves the
 *                  stream's error flag clear
 *                  N:e    flush N succeeds but leaves the stream's error
 *                         flag set, errno EIO, as an earlier failed write
 *                         through the stream would
 *   IOFAULT_LOG    file to which a line is appended for every such call:
 *                  "seek N OFFSET WHENCE RESULT", "tell 0 0 1 RESULT",
 *                  "read N OFFSET COUNT RESULT" or "flush N 0 0 RESULT",
 *                  RESULT -1 for a failure; OFFSET is where a read started,
 *                  as asked of a seek; and, never faulted, "stat N 0 0
 *                  RESULT" for each fstat of test.s19 that the program
 *                  makes itself (not Qt), "write N OFFSET COUNT RESULT" for
 *                  each write of the program itself to standard output,
 *                  OFFSET the bytes it wrote there before, and
 *                  "pause N 0 MS 0" when read N starts its pause, so that a
 *                  test knows the run is there
 *
 * A call that is faulted is logged with what the program got.
 */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

static const char watchedName[] = "test.s19";
static unsigned long seekCount;
static unsigned long readCount;
static unsigned long flushCount;
static unsigned long statCount;
static unsigned long writeCount;
static long long writtenBefore;

static off_t (*nextLseek)(int, off_t, int);
static off64_t (*nextLseek64)(int, off64_t, int);
static ssize_t (*nextRead)(int, void *, size_t);
static ssize_t (*nextWrite)(int, const void *, size_t);
static int (*nextFflush)(FILE *);
static int (*nextFstat)(int, struct stat *);
static int (*nextFstat64)(int, struct stat64 *);

/* The functions that these stand in for, looked up on the first call of any. */
static void resolveNext(void)
{
    if (nextRead)
        return;
    *(void **)&nextLseek = dlsym(RTLD_NEXT, "lseek");
    *(void **)&nextLseek64 = dlsym(RTLD_NEXT, "lseek64");
    *(void **)&nextFflush = dlsym(RTLD_NEXT, "fflush");
    *(void **)&nextFstat = dlsym(RTLD_NEXT, "fstat");
    *(void **)&nextFstat64 = dlsym(RTLD_NEXT, "fstat64");
    *(void **)&nextWrite = dlsym(RTLD_NEXT, "write");
    *(void **)&nextRead = dlsym(RTLD_NEXT, "read");
}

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

/* A fault chosen for one call: what to do, and its arguments. */
struct Fault
{
    char action; /* 0: none; 'f' fail; 's' shift; 'd' drop; 'u' double; 'x' change;
                    't' cut the file; 'w' write over a byte of it; 'a' append to it;
                    'e' a flush that leaves the error flag set; 'p' pause first */
    long amount; /* the shift, the byte index, the size or the bytes to append */
    int value; /* the new byte value */
};

/* Finds the fault that the list in variable chooses for call number. */
static struct Fault faultFor(const char *variable, unsigned long number)
{
    struct Fault none = {0, 0, 0};
    const char *list = getenv(variable);
    while (list && *list) {
        char *end;
        const unsigned long chosen = strtoul(list, &end, 10);
        if (end == list)
            return none;
        struct Fault fault = {'f', 0, 0};
        int matches = chosen == number;
        if (*end == '-' && (end[1] == ',' || end[1] == '\0')) { /* N-: from N on */
            matches = number >= chosen;
            ++end;
        } else if (*end == '+' || *end == '-') {
            fault.action = 's';
            fault.amount = strtol(end, &end, 10);
        } else if (*end == ':' && strchr("duxtwaep", end[1]) && end[1] != '\0') {
            fault.action = end[1];
            fault.amount = strtol(end + 2, &end, 10);
            if (fault.action == 'x' && *end == '=')
                fault.value = (int)strtol(end + 1, &end, 10);
        }
        if (matches)
            return fault;
        list = (*end == ',') ? end + 1 : NULL;
    }
    return none;
}

/* Changes the file that fd reads, as another process would, through a
 * descriptor of its own. */
static void changeFile(int fd, struct Fault fault)
{
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t len = readlink(link, target, sizeof target - 1);
    if (len < 0)
        return;
    target[len] = '\0';
    const int writer = open(target, O_WRONLY | O_CLOEXEC);
    if (writer < 0)
        return;
    if (fault.action == 't') {
        if (ftruncate(writer, fault.amount) != 0)
            perror("iofault: ftruncate");
    } else if (fault.action == 'w') {
        if (pwrite(writer, "Z", 1, fault.amount) != 1)
            perror("iofault: pwrite");
    } else {
        for (long i = 0; i < fault.amount; ++i) {
            if (pwrite(writer, "S", 1, nextLseek64(writer, 0, SEEK_END)) != 1)
                perror("iofault: append");
        }
    }
    close(writer);
}

static void logCall(const char *kind, unsigned long number, long long offset, long long arg, long long result)
{
    const char *path = getenv("IOFAULT_LOG");
    if (!path)
        return;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    dprintf(fd, "%s %lu %lld %lld %lld\n", kind, number, offset, arg, result);
    close(fd);
}

/* One seek on test.s19, through the next seek function (real is 32 or 64). */
static long long seekWatched(int fd, long long offset, int whence, int wide)
{
    const int savedErrno = errno; /* the look-up and the log must not leak into errno */
    if (!isWatched(fd))
        return wide ? nextLseek64(fd, offset, whence) : nextLseek(fd, (off_t)offset, whence);
    if (offset == 0 && whence == SEEK_CUR) {
        errno = savedErrno;
        const long long result = wide ? nextLseek64(fd, 0, SEEK_CUR) : nextLseek(fd, 0, SEEK_CUR);
        const int resultErrno = errno;
        logCall("tell", 0, 0, whence, result);
        errno = resultErrno;
        return result;
    }
    const unsigned long number = ++seekCount;
    const struct Fault fault = faultFor("IOFAULT_SEEKS", number);
    if (fault.action == 's')
        offset += fault.amount;
    errno = savedErrno;
    long long result;
    int resultErrno;
    if (fault.action == 'f') {
        result = -1;
        resultErrno = EIO;
    } else {
        result = wide ? nextLseek64(fd, offset, whence) : nextLseek(fd, (off_t)offset, whence);
        resultErrno = errno;
    }
    logCall("seek", number, offset, whence, result);
    errno = resultErrno;
    return result;
}

off_t lseek(int fd, off_t offset, int whence)
{
    resolveNext();
    return (off_t)seekWatched(fd, offset, whence, 0);
}

off64_t lseek64(int fd, off64_t offset, int whence)
{
    resolveNext();
    return (off64_t)seekWatched(fd, offset, whence, 1);
}

ssize_t read(int fd, void *buf, size_t count)
{
    resolveNext();
    const int savedErrno = errno;
    if (!isWatched(fd)) {
        errno = savedErrno;
        return nextRead(fd, buf, count);
    }
    const unsigned long number = ++readCount;
    const struct Fault fault = faultFor("IOFAULT_READS", number);
    const long long offset = nextLseek64(fd, 0, SEEK_CUR);
    errno = savedErrno;

    if (fault.action == 't' || fault.action == 'w' || fault.action == 'a')
        changeFile(fd, fault);
    if (fault.action == 'p') {
        logCall("pause", number, 0, fault.amount, 0);
        /* The whole pause, though a signal that does not end the program
         * comes during it. */
        struct timespec left = {fault.amount / 1000, (fault.amount % 1000) * 1000000L};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) { }
    }
    errno = savedErrno;

    unsigned char *bytes = buf;
    ssize_t result;
    int resultErrno;
    if (fault.action == 'f') {
        result = -1;
        resultErrno = EIO;
    } else {
        const int doubles = fault.action == 'u' && count > 1;
        result = nextRead(fd, buf, doubles ? count - 1 : count);
        resultErrno = errno;
        const long at = fault.amount;
        if (result > at && at >= 0) {
            if (fault.action == 'd') {
                memmove(bytes + at, bytes + at + 1, (size_t)(result - at - 1));
                --result;
            } else if (doubles) {
                memmove(bytes + at + 1, bytes + at, (size_t)(result - at));
                ++result;
            } else if (fault.action == 'x') {
                bytes[at] = (unsigned char)fault.value;
            }
        }
    }
    logCall("read", number, offset, (long long)count, result);
    errno = resultErrno;
    return result;
}

/* Whether code at address belongs to the program, not to a shared library:
 * glibc's handle of the program is its link map. */
static int inProgram(const void *address)
{
    Dl_info info;
    struct link_map *map = NULL;
    void *program = dlopen(NULL, RTLD_LAZY | RTLD_NOLOAD);
    const int found = dladdr1(address, &info, (void **)&map, RTLD_DL_LINKMAP) && (void *)map == program;
    if (program)
        dlclose(program);
    return found;
}

int fflush(FILE *stream)
{
    resolveNext();
    if (stream == NULL || stream != stdout || !inProgram(__builtin_return_address(0)))
        return nextFflush(stream);
    const unsigned long number = ++flushCount;
    const int savedErrno = errno;
    const struct Fault fault = faultFor("IOFAULT_FLUSHES", number);
    errno = savedErrno;
    int result;
    int resultErrno;
    if (fault.action == 'f') {
        result = EOF;
        resultErrno = EIO;
    } else if (fault.action == 'e') {
        result = nextFflush(stream);
        (void)fgetc(stream); /* a read of an output stream sets its error flag */
        resultErrno = EIO;
    } else {
        result = nextFflush(stream);
        resultErrno = errno;
    }
    logCall("flush", number, 0, 0, result);
    errno = resultErrno;
    return result;
}

/* The fstat calls of the program itself on test.s19, logged. */
static void logStat(int fd, const void *caller, int result)
{
    const int savedErrno = errno;
    if (isWatched(fd) && inProgram(caller))
        logCall("stat", ++statCount, 0, 0, result);
    errno = savedErrno;
}

int fstat(int fd, struct stat *status)
{
    resolveNext();
    const int result = nextFstat(fd, status);
    logStat(fd, __builtin_return_address(0), result);
    return result;
}

int fstat64(int fd, struct stat64 *status)
{
    resolveNext();
    const int result = nextFstat64(fd, status);
    logStat(fd, __builtin_return_address(0), result);
    return result;
}

/* The program's own writes to standard output, logged. */
ssize_t write(int fd, const void *buf, size_t count)
{
    resolveNext();
    const ssize_t result = nextWrite(fd, buf, count);
    if (fd == STDOUT_FILENO && getenv("IOFAULT_LOG") && inProgram(__builtin_return_address(0))) {
        const int savedErrno = errno;
        logCall("write", ++writeCount, writtenBefore, (long long)count, result);
        writtenBefore += result > 0 ? result : 0;
        errno = savedErrno;
    }
    return result;
}
