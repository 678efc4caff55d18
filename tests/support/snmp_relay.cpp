// The test network's answer to SNMP broadcasts: snmpd replies to a directed
// broadcast from the broadcast address, which the kernel refuses to send, so
// this relay takes every request on 0.0.0.0:<listen-port>, hands it to the
// agent on 127.0.0.1:<agent-port> and sends the answer back from the socket
// the request came in on (so from the host's own address).
//
//   snmp_relay <listen-port> <agent-port>
//
// Runs until it is killed. Only ever started inside a test's own network
// namespace.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <listen-port> <agent-port>\n", argv[0]);
    return 2;
  }
  int listenPort = std::atoi(argv[1]);
  int agentPort = std::atoi(argv[2]);
  int listener = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = htons(static_cast<std::uint16_t>(listenPort));
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    std::perror("bind");
    return 1;
  }
  sockaddr_in agent{};
  agent.sin_family = AF_INET;
  agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  agent.sin_port = htons(static_cast<std::uint16_t>(agentPort));

  std::vector<unsigned char> buffer(65536);
  for (;;) {
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    ssize_t n =
        recvfrom(listener, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (n <= 0) continue;
    // A fresh socket per request, so a late answer never meets the next one.
    int upstream = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (upstream < 0) continue;
    if (sendto(upstream, buffer.data(), static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&agent),
               sizeof agent) == n) {
      pollfd p{upstream, POLLIN, 0};
      if (poll(&p, 1, 1000) == 1) {
        ssize_t m = recv(upstream, buffer.data(), buffer.size(), 0);
        if (m > 0)
          sendto(listener, buffer.data(), static_cast<std::size_t>(m), 0, reinterpret_cast<sockaddr*>(&peer),
                 peerLength);
      }
    }
    close(upstream);
  }
}
