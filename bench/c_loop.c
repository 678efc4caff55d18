/* corvada-bench-c-loop: the baselines of the hot-folder figure. What a plain
 * program does with the files of a folder, and no more: per file open, connect
 * to the printer, send, close and move the file into a sub-folder made once.
 *
 *   corvada-bench-c-loop FOLDER PORT SUBFOLDER [--orderly]
 *
 * With --orderly (the baseline of the rate) it also shuts down its sending
 * side after each file and waits for the printer's orderly close before it
 * moves the file, as a sender must that never counts a job the printer did not
 * take whole.
 *
 * Files are taken in the order the folder lists them; the exit code is 0 when
 * every file went to the printer and was moved. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

static int SendFile(int folder, const char* name, const struct sockaddr_in* printer, int orderly) {
  const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  int ok = fstat(fd, &st) == 0;
  const int sock = ok ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
  ok = sock >= 0 && connect(sock, (const struct sockaddr*)printer, sizeof *printer) == 0;
  for (off_t offset = 0; ok && offset < st.st_size;) {
    const ssize_t n = sendfile(sock, fd, &offset, (size_t)(st.st_size - offset));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
  }
  if (ok && orderly) {
    char sink[4096];
    ok = shutdown(sock, SHUT_WR) == 0;
    for (ssize_t n = 1; ok && n != 0;) {
      n = recv(sock, sink, sizeof sink, 0);
      if (n < 0 && errno != EINTR) ok = 0;
    }
  }
  if (sock >= 0 && close(sock) != 0) ok = 0;
  close(fd);
  return ok ? 0 : -1;
}

int main(int argc, char** argv) {
  const int orderly = argc == 5 && strcmp(argv[4], "--orderly") == 0;
  if (argc != 4 && !orderly) {
    fprintf(stderr, "usage: %s FOLDER PORT SUBFOLDER [--orderly]\n", argv[0]);
    return 2;
  }
  struct sockaddr_in printer = {0};
  printer.sin_family = AF_INET;
  printer.sin_port = htons((unsigned short)atoi(argv[2]));
  printer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int folder = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return 1;
  if (mkdirat(folder, argv[3], 0755) != 0 && errno != EEXIST) return 1;
  const int target = openat(folder, argv[3], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = fdopendir(dup(folder));
  if (target < 0 || !listing) return 1;
  int failed = 0;
  for (struct dirent* entry; (entry = readdir(listing)) != NULL;) {
    if (entry->d_type != DT_REG) continue;
    if (SendFile(folder, entry->d_name, &printer, orderly) != 0 ||
        renameat(folder, entry->d_name, target, entry->d_name) != 0) {
      failed = 1;
      break;
    }
  }
  closedir(listing);
  close(target);
  close(folder);
  return failed;
}
