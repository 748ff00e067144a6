// Test client of the command pipe that sends any bytes:
//   pipeclient HEX [close | hold SECONDS | noread SECONDS]
// By default it prints every reply as hex until the end marker or the pipe closes; "close"
// sends and closes at once without reading; "hold" opens the pipe and keeps it, sending nothing;
// "noread" sends and keeps the pipe without reading. Both print "held" once the pipe is theirs.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/npipe.h"

namespace {

// One write, so that the lines of clients sharing an output file do not mix.
void Held() {
  printf("held\n");
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2)
    return 2;
  std::string hex = argv[1], bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  int fd = -1;
  if (PipeOpenClient("\\PIPE\\TAVRIX", 10000, fd) != 0)
    return 3;
  if (argc > 3 && strcmp(argv[2], "hold") == 0) {
    Held();
    sleep(static_cast<unsigned>(atoi(argv[3])));
    close(fd);
    return 0;
  }
  send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (argc > 3 && strcmp(argv[2], "noread") == 0) {
    Held();
    sleep(static_cast<unsigned>(atoi(argv[3])));
    close(fd);
    return 0;
  }
  if (argc > 2 && strcmp(argv[2], "close") == 0) {
    close(fd);
    return 0;
  }
  for (;;) {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, 3000) <= 0)
      break;
    char buf[512];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0)
      break;
    for (ssize_t i = 0; i < n; ++i)
      printf("%02x", static_cast<unsigned char>(buf[i]));
    printf("\n");
    fflush(stdout);
    std::string reply(buf, static_cast<size_t>(n));
    if (reply.size() >= 6 && reply.compare(reply.size() - 6, 6,
                                           std::string("\xFE"
                                                       "EOD"
                                                       "\xFE"
                                                       "\0",
                                                       6)) == 0)
      break;
  }
  close(fd);
  return 0;
}
