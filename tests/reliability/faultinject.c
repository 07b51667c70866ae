// Preloaded into a program (LD_PRELOAD) to count its calls that write, sync, name or create files
// and that take memory, and to make one chosen call fail, the way a full disk, a failing disk or
// a tight memory limit makes it fail. Calls are counted from main on only: what the loader and
// the libraries' start-up do varies from machine to machine and is no part of the program.
//
//   KORDEMON_FAULT_CALL    the kind of call to fail: write, pwrite, fsync, fdatasync (of a
//                          file), dirsync (fsync or fdatasync of a folder), rename, link,
//                          create, ftruncate or malloc; unset: count only
//   KORDEMON_FAULT_AT      which call of that kind fails, from 1; only that one (the program
//                          may try again, as SQLite does)
//   KORDEMON_FAULT_ERRNO   EIO, ENOSPC or ENOMEM (malloc always fails with ENOMEM)
//   KORDEMON_FAULT_STICKY  1: once the fault is made, every later counted call that writes,
//                          syncs, names or creates fails too, as on a disk that filled up or
//                          went bad (allocations go on working)
//   KORDEMON_FAULT_REPORT  a file that gets "fired KIND N" when the fault is made and, at exit,
//                          one line "KIND COUNT" per kind and "failed KIND COUNT" for each kind
//                          with failed calls
//
// Writes to descriptors 0-2 are not counted: a lost message on the terminal is not a lost task.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum Kind {
    kWrite,
    kPwrite,
    kFsync,
    kFdatasync,
    kDirSync,
    kRename,
    kLink,
    kCreate,
    kFtruncate,
    kMalloc,
    kKinds
};

static const char* const kindNames[kKinds] = {"write",  "pwrite", "fsync",  "fdatasync", "dirsync",
                                              "rename", "link",   "create", "ftruncate", "malloc"};

static unsigned long counts[kKinds];
static unsigned long failures[kKinds];
static int counting;          // set once main starts
static int faultKind = -1;    // none: count only
static unsigned long faultAt; // 1-based
static int faultErrno = EIO;
static char reportPath[4096];
static int sticky;
static int fired;

// glibc's own allocator, reached without dlsym so that taking memory never needs memory.
extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* pointer, size_t size);

// The report is written with bare system calls so that it is neither counted nor failed.
static void appendReport(const char* text) {
    if (!reportPath[0])
        return;
    const long fd =
        syscall(SYS_openat, AT_FDCWD, reportPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    syscall(SYS_write, (int)fd, text, strlen(text));
    syscall(SYS_close, (int)fd);
}

// Counts a call of this kind; true when this call is the one to fail, with errno set.
static int shouldFail(enum Kind kind) {
    if (!__atomic_load_n(&counting, __ATOMIC_ACQUIRE))
        return 0;
    const unsigned long n = __atomic_add_fetch(&counts[kind], 1, __ATOMIC_RELAXED);
    if (sticky && kind != kMalloc && __atomic_load_n(&fired, __ATOMIC_ACQUIRE)) {
        __atomic_add_fetch(&failures[kind], 1, __ATOMIC_RELAXED);
        errno = faultErrno;
        return 1;
    }
    if ((int)kind != faultKind || n != faultAt)
        return 0;
    __atomic_store_n(&fired, 1, __ATOMIC_RELEASE);
    __atomic_add_fetch(&failures[kind], 1, __ATOMIC_RELAXED);
    char line[64];
    snprintf(line, sizeof line, "fired %s %lu\n", kindNames[kind], n);
    appendReport(line);
    errno = kind == kMalloc ? ENOMEM : faultErrno;
    return 1;
}

static void reportCounts(void) {
    if (!__atomic_exchange_n(&counting, 0, __ATOMIC_ACQ_REL))
        return;
    char text[kKinds * 80];
    size_t used = 0;
    for (int kind = 0; kind < kKinds; ++kind)
        used += (size_t)snprintf(text + used, sizeof text - used, "%s %lu\n", kindNames[kind],
                                 counts[kind]);
    for (int kind = 0; kind < kKinds; ++kind)
        if (failures[kind])
            used += (size_t)snprintf(text + used, sizeof text - used, "failed %s %lu\n",
                                     kindNames[kind], failures[kind]);
    appendReport(text);
}

static void readSettings(void) {
    const char* report = getenv("KORDEMON_FAULT_REPORT");
    if (report && strlen(report) < sizeof reportPath)
        strcpy(reportPath, report);
    const char* call = getenv("KORDEMON_FAULT_CALL");
    const char* at = getenv("KORDEMON_FAULT_AT");
    const char* code = getenv("KORDEMON_FAULT_ERRNO");
    const char* stay = getenv("KORDEMON_FAULT_STICKY");
    sticky = stay && strcmp(stay, "1") == 0;
    if (code && strcmp(code, "ENOSPC") == 0)
        faultErrno = ENOSPC;
    else if (code && strcmp(code, "ENOMEM") == 0)
        faultErrno = ENOMEM;
    for (int kind = 0; call && at && kind < kKinds; ++kind)
        if (strcmp(call, kindNames[kind]) == 0) {
            faultKind = kind;
            faultAt = strtoul(at, NULL, 10);
        }
}

// ISO C has no cast from dlsym's object pointer to a function pointer; POSIX makes the bytes fit.
#define LOAD(variable, name)                                                                       \
    do {                                                                                           \
        void* found = dlsym(RTLD_NEXT, name);                                                      \
        memcpy(&(variable), &found, sizeof(variable));                                             \
    } while (0)

// main is wrapped so that counting starts with it and the counts are reported at exit.
typedef int (*MainFunction)(int, char**, char**);
static MainFunction realMain;

static int countedMain(int argc, char** argv, char** environment) {
    readSettings();
    atexit(reportCounts);
    __atomic_store_n(&counting, 1, __ATOMIC_RELEASE);
    const int status = realMain(argc, argv, environment);
    reportCounts();
    return status;
}

typedef int (*StartMain)(MainFunction, int, char**, void (*)(void), void (*)(void), void (*)(void),
                         void*);

int __libc_start_main(MainFunction main, int argc, char** argv, void (*init)(void),
                      void (*fini)(void), void (*rtldFini)(void), void* stackEnd) {
    StartMain next;
    LOAD(next, "__libc_start_main");
    realMain = main;
    return next(countedMain, argc, argv, init, fini, rtldFini, stackEnd);
}

// The calls that write.

ssize_t write(int fd, const void* bytes, size_t size) {
    static __typeof__(&write) next;
    if (!next)
        LOAD(next, "write");
    if (fd > 2 && shouldFail(kWrite))
        return -1;
    return next(fd, bytes, size);
}

ssize_t pwrite(int fd, const void* bytes, size_t size, off_t at) {
    static __typeof__(&pwrite) next;
    if (!next)
        LOAD(next, "pwrite");
    if (shouldFail(kPwrite))
        return -1;
    return next(fd, bytes, size, at);
}

ssize_t pwrite64(int fd, const void* bytes, size_t size, off64_t at) {
    static __typeof__(&pwrite64) next;
    if (!next)
        LOAD(next, "pwrite64");
    if (shouldFail(kPwrite))
        return -1;
    return next(fd, bytes, size, at);
}

// Syncing a folder makes a new name last; SQLite and others do it as a best effort, apart from
// the syncs that make data last.
static int isFolder(int fd) {
    struct stat info;
    return syscall(SYS_fstat, fd, &info) == 0 && S_ISDIR(info.st_mode);
}

int fsync(int fd) {
    static __typeof__(&fsync) next;
    if (!next)
        LOAD(next, "fsync");
    if (shouldFail(isFolder(fd) ? kDirSync : kFsync))
        return -1;
    return next(fd);
}

int fdatasync(int fd) {
    static __typeof__(&fdatasync) next;
    if (!next)
        LOAD(next, "fdatasync");
    if (shouldFail(isFolder(fd) ? kDirSync : kFdatasync))
        return -1;
    return next(fd);
}

int ftruncate(int fd, off_t length) {
    static __typeof__(&ftruncate) next;
    if (!next)
        LOAD(next, "ftruncate");
    if (shouldFail(kFtruncate))
        return -1;
    return next(fd, length);
}

int ftruncate64(int fd, off64_t length) {
    static __typeof__(&ftruncate64) next;
    if (!next)
        LOAD(next, "ftruncate64");
    if (shouldFail(kFtruncate))
        return -1;
    return next(fd, length);
}

// The calls that name files.

int rename(const char* from, const char* to) {
    static __typeof__(&rename) next;
    if (!next)
        LOAD(next, "rename");
    if (shouldFail(kRename))
        return -1;
    return next(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    static __typeof__(&renameat) next;
    if (!next)
        LOAD(next, "renameat");
    if (shouldFail(kRename))
        return -1;
    return next(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    static __typeof__(&renameat2) next;
    if (!next)
        LOAD(next, "renameat2");
    if (shouldFail(kRename))
        return -1;
    return next(fromFolder, from, toFolder, to, flags);
}

int link(const char* from, const char* to) {
    static __typeof__(&link) next;
    if (!next)
        LOAD(next, "link");
    if (shouldFail(kLink))
        return -1;
    return next(from, to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    static __typeof__(&linkat) next;
    if (!next)
        LOAD(next, "linkat");
    if (shouldFail(kLink))
        return -1;
    return next(fromFolder, from, toFolder, to, flags);
}

// The calls that create files: only opens that may create count.

#define OPEN_WITH_MODE(flags, mode)                                                                \
    mode_t mode = 0;                                                                               \
    if ((flags) & (O_CREAT | __O_TMPFILE)) {                                                       \
        va_list rest;                                                                              \
        va_start(rest, flags);                                                                     \
        mode = va_arg(rest, mode_t);                                                               \
        va_end(rest);                                                                              \
    }

int open(const char* path, int flags, ...) {
    static __typeof__(&open) next;
    if (!next)
        LOAD(next, "open");
    OPEN_WITH_MODE(flags, mode)
    if ((flags & O_CREAT) && shouldFail(kCreate))
        return -1;
    return next(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    static __typeof__(&open64) next;
    if (!next)
        LOAD(next, "open64");
    OPEN_WITH_MODE(flags, mode)
    if ((flags & O_CREAT) && shouldFail(kCreate))
        return -1;
    return next(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    static __typeof__(&openat) next;
    if (!next)
        LOAD(next, "openat");
    OPEN_WITH_MODE(flags, mode)
    if ((flags & O_CREAT) && shouldFail(kCreate))
        return -1;
    return next(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
    static __typeof__(&openat64) next;
    if (!next)
        LOAD(next, "openat64");
    OPEN_WITH_MODE(flags, mode)
    if ((flags & O_CREAT) && shouldFail(kCreate))
        return -1;
    return next(folder, path, flags, mode);
}

int creat(const char* path, mode_t mode) {
    static __typeof__(&creat) next;
    if (!next)
        LOAD(next, "creat");
    if (shouldFail(kCreate))
        return -1;
    return next(path, mode);
}

// stdio opens its files with glibc's inner open, out of reach above.
FILE* fopen(const char* path, const char* mode) {
    static __typeof__(&fopen) next;
    if (!next)
        LOAD(next, "fopen");
    if ((mode[0] == 'w' || mode[0] == 'a') && shouldFail(kCreate))
        return NULL;
    return next(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    static __typeof__(&fopen64) next;
    if (!next)
        LOAD(next, "fopen64");
    if ((mode[0] == 'w' || mode[0] == 'a') && shouldFail(kCreate))
        return NULL;
    return next(path, mode);
}

// Memory.

void* malloc(size_t size) {
    if (shouldFail(kMalloc))
        return NULL;
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    if (shouldFail(kMalloc))
        return NULL;
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
    if (size > 0 && shouldFail(kMalloc))
        return NULL;
    return __libc_realloc(pointer, size);
}
