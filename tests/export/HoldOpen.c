// Preloaded into a test program (LD_PRELOAD) to hold back the first open of
// one file for reading until the test lets it go, as a slow disk or share
// would. VZ_HOLD_OPEN_FILE names the file (its whole path, as the program
// opens it), VZ_HOLD_OPEN_GATE a FIFO. On that open the library creates
// "<gate>.held", then reads the FIFO: the open goes on once the test has
// opened the FIFO for writing and closed it again.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*open_fn)(const char *, int, ...);
typedef int (*openat_fn)(int, const char *, int, ...);

// Set by the first matching open and never cleared, so one process holds back one open at most.
// Atomic, because several threads may open files at once.
static atomic_int held;

// Opens without passing through the hooks below: RTLD_NEXT finds the definition that comes after
// this library's own. The marker and the gate are opened this way.
static int real_open(const char *path, int flags, mode_t mode)
{
    static open_fn next;
    if (!next)
        next = (open_fn)dlsym(RTLD_NEXT, "open64");
    return next(path, flags, mode);
}

static void hold_if_named(const char *path, int flags)
{
    const char *file = getenv("VZ_HOLD_OPEN_FILE");
    const char *gate = getenv("VZ_HOLD_OPEN_GATE");
    // Without both variables every open just passes through. The access mode is masked out because
    // flags also carries bits such as O_CLOEXEC. Paths are compared as text, so the same file
    // spelled another way is not held.
    if (!file || !gate || !path || (flags & O_ACCMODE) != O_RDONLY || strcmp(path, file) != 0)
        return;
    // Comes after the name check, so that other files don't use up the single hold. The exchange
    // returns the old value: the first caller gets 0 and goes on to wait, later ones get 1 and
    // open at once.
    if (atomic_exchange(&held, 1))
        return;
    char marker[4096];
    snprintf(marker, sizeof marker, "%s.held", gate);
    // The marker has to exist before the wait starts, since the test polls for it before it opens
    // the gate.
    const int fd = real_open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
    // Opening a FIFO for reading blocks until someone opens it for writing; this is the actual
    // hold.
    const int wait = real_open(gate, O_RDONLY | O_CLOEXEC, 0);
    if (wait < 0)
        return;
    char c;
    // Drops whatever is written. read returns 0 once the writer has closed, so a test that opens
    // and closes without writing ends the loop at once.
    while (read(wait, &c, 1) > 0) {
    }
    close(wait);
}

// The mode argument is passed only when a file may be created, and reading it otherwise is
// undefined. O_TMPFILE consists of several bits, among them O_DIRECTORY, so all of them are
// compared; a plain directory open must not match.
static mode_t mode_of(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

// Each expansion keeps its own pointer, looked up under its own name, so every hook forwards to
// its namesake. The hold comes before the forwarded call: the file is not opened until the gate
// lets go.
#define HOLD_OPEN(name)                                                                                                \
    int name(const char *path, int flags, ...)                                                                        \
    {                                                                                                                  \
        static open_fn next;                                                                                           \
        if (!next)                                                                                                     \
            next = (open_fn)dlsym(RTLD_NEXT, #name);                                                                   \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        const mode_t mode = mode_of(flags, args);                                                                      \
        va_end(args);                                                                                                  \
        hold_if_named(path, flags);                                                                                    \
        return next(path, flags, mode);                                                                                \
    }

// Only the path text is compared, and dir plays no part in it: a path relative to dir matches only
// if the variable holds that same text.
#define HOLD_OPENAT(name)                                                                                              \
    int name(int dir, const char *path, int flags, ...)                                                               \
    {                                                                                                                  \
        static openat_fn next;                                                                                         \
        if (!next)                                                                                                     \
            next = (openat_fn)dlsym(RTLD_NEXT, #name);                                                                 \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        const mode_t mode = mode_of(flags, args);                                                                      \
        va_end(args);                                                                                                  \
        hold_if_named(path, flags);                                                                                    \
        return next(dir, path, flags, mode);                                                                           \
    }

// A program may call the plain or the 64 name, depending on how it was built, so both are hooked.
HOLD_OPEN(open)
HOLD_OPEN(open64)
HOLD_OPENAT(openat)
HOLD_OPENAT(openat64)
