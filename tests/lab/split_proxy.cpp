// SPDX-License-Identifier: GPL-3.0-or-later
// split_proxy --listen ADDRESS:PORT --to ADDRESS:PORT [--cut answer|commit --at N]
//
// The split tests' TCP relay between the syncs and the PostgreSQL server. It prints
// "listening" once it takes connections. With --cut it watches what the clients send for the
// COMMIT of a batch (a COMMIT after a transaction of more than 16 KiB from the client: a few
// hundred lines, where a settings read is a few hundred bytes); at the N-th it stops relaying
// anything, prints "cut" and waits for a line on its standard input
// (the test puts its drop rule in place meanwhile), then relays on. "answer": that COMMIT
// reaches the server and its answer walks into the drop. "commit": the COMMIT never reaches
// the server, as when the station's kernel gives up retransmitting it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <list>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A simple-protocol query message "COMMIT": 'Q', its length 11, the text and its NUL.
constexpr std::string_view kCommit{
    "Q\0\0\0\x0b"
    "COMMIT\0",
    12};
constexpr size_t kBatchBytes = 16 * 1024;

bool parseAddress(const std::string& text, sockaddr_in& address) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(text.c_str() + colon + 1)));
  return inet_pton(AF_INET, text.substr(0, colon).c_str(), &address.sin_addr) == 1;
}

// One direction of a relayed connection: what was read from `from` and not yet written.
struct Direction {
  int from = -1;
  int to = -1;
  std::string pending;
};

struct Relay {
  Direction up;    // client to server
  Direction down;  // server to client
  size_t sentSinceCommit = 0;
  bool closed = false;
};

void closeRelay(Relay& relay) {
  if (relay.closed) return;
  ::close(relay.up.from);
  ::close(relay.up.to);
  relay.closed = true;
}

// Reads what `direction.from` holds; false at its end or on an error.
bool readInto(Direction& direction) {
  char buffer[64 * 1024];
  const ssize_t n = ::read(direction.from, buffer, sizeof buffer);
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  if (n == 0) return false;
  direction.pending.append(buffer, static_cast<size_t>(n));
  return true;
}

bool writeOut(Direction& direction) {
  while (!direction.pending.empty()) {
    const ssize_t n = ::write(direction.to, direction.pending.data(), direction.pending.size());
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    direction.pending.erase(0, static_cast<size_t>(n));
  }
  return true;
}

// Waits until the relay's bytes for the server are written, however long it takes.
void flushUp(Relay& relay) {
  while (!relay.up.pending.empty() && writeOut(relay.up)) {
    pollfd fd{relay.up.to, POLLOUT, 0};
    ::poll(&fd, 1, 1000);
  }
}

class Proxy {
 public:
  Proxy(int listener, sockaddr_in target, std::string cut, int at)
      : listener_(listener), target_(target), cut_(std::move(cut)), at_(at) {}

  int run() {
    for (;;) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      std::vector<std::pair<Relay*, Direction*>> owners{{nullptr, nullptr}};
      for (Relay& relay : relays_) {
        for (Direction* d : {&relay.up, &relay.down}) {
          // A direction reads only once it has written what it read: the peer's window is
          // the relay's, as it would be without one.
          const short events = d->pending.empty() ? POLLIN : 0;
          fds.push_back({d->from, events, 0});
          owners.emplace_back(&relay, d);
          if (!d->pending.empty()) {
            fds.push_back({d->to, POLLOUT, 0});
            owners.emplace_back(&relay, d);
          }
        }
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        std::perror("split_proxy: poll");
        return 1;
      }
      if (fds[0].revents & POLLIN) accept();
      for (size_t i = 1; i < fds.size(); ++i) {
        auto [relay, direction] = owners[i];
        if (relay->closed || fds[i].revents == 0) continue;
        bool alive = true;
        if (fds[i].fd == direction->from) {
          alive = readInto(*direction);
          if (alive && direction == &relay->up) watch(*relay);
        }
        if (alive) alive = writeOut(*direction);
        if (!alive) closeRelay(*relay);
      }
      relays_.remove_if([](const Relay& r) { return r.closed; });
    }
  }

 private:
  void accept() {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) return;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server < 0 ||
        ::connect(server, reinterpret_cast<const sockaddr*>(&target_), sizeof target_) != 0) {
      std::perror("split_proxy: connect");
      ::close(client);
      if (server >= 0) ::close(server);
      return;
    }
    ::fcntl(server, F_SETFL, ::fcntl(server, F_GETFL) | O_NONBLOCK);
    Relay& relay = relays_.emplace_back();
    relay.up = {client, server, {}};
    relay.down = {server, client, {}};
  }

  // Looks at the bytes just read from the client for a batch's COMMIT, before they go on.
  void watch(Relay& relay) {
    if (cut_.empty() || seen_ >= at_) return;
    // A client that waits for each answer sends its COMMIT alone, in one piece.
    const size_t commit = relay.up.pending.find(kCommit);
    if (commit == std::string::npos) {
      relay.sentSinceCommit += relay.up.pending.size();
      return;
    }
    const bool batch = relay.sentSinceCommit + commit > kBatchBytes;
    relay.sentSinceCommit = 0;
    if (!batch || ++seen_ < at_) return;
    if (cut_ == "commit") relay.up.pending.erase(commit, kCommit.size());
    flushUp(relay);
    std::cout << "cut" << std::endl;
    std::string line;
    std::getline(std::cin, line);
  }

  int listener_;
  sockaddr_in target_;
  std::string cut_;
  int at_;
  int seen_ = 0;
  std::list<Relay> relays_;
};

int usage() {
  std::cerr << "usage: split_proxy --listen ADDRESS:PORT --to ADDRESS:PORT "
               "[--cut answer|commit --at N]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // A client gone while its answer is relayed ends that relay, not the proxy.
  ::signal(SIGPIPE, SIG_IGN);
  std::string listen, to, cut;
  int at = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--listen")
      listen = argv[i + 1];
    else if (option == "--to")
      to = argv[i + 1];
    else if (option == "--cut")
      cut = argv[i + 1];
    else if (option == "--at")
      at = std::atoi(argv[i + 1]);
    else
      return usage();
  }
  sockaddr_in listenAddress{}, target{};
  if (argc % 2 == 0 || !parseAddress(listen, listenAddress) || !parseAddress(to, target) ||
      (!cut.empty() && cut != "answer" && cut != "commit") || at < 1)
    return usage();

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<const sockaddr*>(&listenAddress), sizeof listenAddress) !=
          0 ||
      ::listen(listener, 512) != 0) {
    std::perror("split_proxy: listen");
    return 1;
  }
  std::cout << "listening" << std::endl;
  return Proxy(listener, target, cut, at).run();
}
