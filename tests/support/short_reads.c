/* A file system that hands out short reads, for tests: preloaded into a
 * program (LD_PRELOAD), it caps every read of a regular file below the folder
 * SHORT_READS_UNDER at 100,000 bytes, as network and user-space file systems
 * may. Every call that takes a file's bytes is capped: read, pread, pread64,
 * splice, sendfile and copy_file_range.
 *
 * With SHORT_READS_TRUNCATE_AT=N, a file there longer than N bytes is cut to N
 * bytes by the first read that would reach past N: a file that shrinks while
 * it is being sent.
 *
 * Built without sanitizers; a sanitized program needs its sanitizer runtime
 * first in LD_PRELOAD, this library after it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

enum { kCap = 100000 };

/* Whether fd is a regular file below SHORT_READS_UNDER. */
static int Watched(int fd) {
  const char* under = getenv("SHORT_READS_UNDER");
  if (!under || !*under || fd < 0) return 0;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  char link[64];
  char target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return 0;
  target[n] = '\0';
  const size_t length = strlen(under);
  return strncmp(target, under, length) == 0 && (target[length] == '/' || target[length] == '\0');
}

/* The length to read at offset from a watched file: capped, and the file cut
 * first when the read would pass the truncation point. */
static size_t Limit(int fd, off_t offset, size_t count) {
  if (count > kCap) count = kCap;
  const char* at = getenv("SHORT_READS_TRUNCATE_AT");
  if (at && *at) {
    const off_t cut = (off_t)strtoll(at, NULL, 10);
    struct stat info;
    if (fstat(fd, &info) == 0 && info.st_size > cut && offset + (off_t)count > cut) {
      /* The descriptor may be read-only: the file is cut through its name. */
      char link[64];
      snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
      const int writable = open(link, O_WRONLY | O_CLOEXEC);
      if (writable >= 0) {
        if (ftruncate(writable, cut) != 0) perror("short_reads: ftruncate");
        close(writable);
      }
    }
  }
  return count;
}

typedef ssize_t (*ReadCall)(int, void*, size_t);
typedef ssize_t (*PreadCall)(int, void*, size_t, off_t);
typedef ssize_t (*MoveCall)(int, loff_t*, int, loff_t*, size_t, unsigned int);
typedef ssize_t (*SendfileCall)(int, int, off_t*, size_t);

/* The C library's own function of that name. */
#define REAL(type, name)   \
  static type real_##name; \
  if (!real_##name) real_##name = (type)dlsym(RTLD_NEXT, #name)

ssize_t read(int fd, void* buffer, size_t count) {
  REAL(ReadCall, read);
  if (Watched(fd)) count = Limit(fd, lseek(fd, 0, SEEK_CUR), count);
  return real_read(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  REAL(PreadCall, pread);
  if (Watched(fd)) count = Limit(fd, offset, count);
  return real_pread(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  REAL(PreadCall, pread64);
  if (Watched(fd)) count = Limit(fd, offset, count);
  return real_pread64(fd, buffer, count, offset);
}

ssize_t splice(int in, loff_t* inOffset, int out, loff_t* outOffset, size_t count, unsigned int flags) {
  REAL(MoveCall, splice);
  if (Watched(in)) count = Limit(in, inOffset ? *inOffset : lseek(in, 0, SEEK_CUR), count);
  return real_splice(in, inOffset, out, outOffset, count, flags);
}

ssize_t sendfile(int out, int in, off_t* offset, size_t count) {
  REAL(SendfileCall, sendfile);
  if (Watched(in)) count = Limit(in, offset ? *offset : lseek(in, 0, SEEK_CUR), count);
  return real_sendfile(out, in, offset, count);
}

ssize_t sendfile64(int out, int in, off_t* offset, size_t count) {
  REAL(SendfileCall, sendfile64);
  if (Watched(in)) count = Limit(in, offset ? *offset : lseek(in, 0, SEEK_CUR), count);
  return real_sendfile64(out, in, offset, count);
}

ssize_t copy_file_range(int in, loff_t* inOffset, int out, loff_t* outOffset, size_t count,
                        unsigned int flags) {
  REAL(MoveCall, copy_file_range);
  if (Watched(in)) count = Limit(in, inOffset ? *inOffset : lseek(in, 0, SEEK_CUR), count);
  return real_copy_file_range(in, inOffset, out, outOffset, count, flags);
}
