// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The split tests' network: a namespace of its own for the syncs, joined to the test's by a
// veth pair with an address on each end, and an nftables table in the namespace that drops
// every packet on the veth, both ways, while the split lasts.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace splittest {

// Runs a shell command; its exit status, what it printed on both streams in `output`.
inline int shell(const std::string& command, std::string* output = nullptr) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  std::array<char, 512> buffer;
  while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    text.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Why this machine cannot give a test a namespace with a firewall of its own; "" when it can.
inline std::string networkUnavailable() {
  if (::geteuid() != 0) return "network namespaces need root";
  const std::string probe = "turnstile-split-probe-" + std::to_string(::getpid());
  std::string told;
  if (shell("ip netns add " + probe, &told) != 0) return "ip netns add fails here: " + told;
  std::string reason;
  if (shell("ip netns exec " + probe + " nft add table inet probe", &told) != 0)
    reason = "nftables does not work in a network namespace here: " + told;
  shell("ip netns del " + probe);
  return reason;
}

class Network {
 public:
  // The index keeps the tests of one process apart; the process id, those of others.
  explicit Network(int index) {
    const std::string id = std::to_string(::getpid()) + std::to_string(index);
    name_ = "turnstile-split-" + id;
    outside_ = "tsp" + id + "h";
    inside_ = "tsp" + id + "n";
    shell("ip netns del " + name_);  // a killed run's, under a process id used again
    pickAddresses(index);
    const std::string commands[] = {
        "ip netns add " + name_,
        "ip link add " + outside_ + " type veth peer name " + inside_ + " netns " + name_,
        "ip addr add " + host_ + "/30 dev " + outside_,
        "ip link set " + outside_ + " up",
        "ip -n " + name_ + " addr add " + station_ + "/30 dev " + inside_,
        "ip -n " + name_ + " link set " + inside_ + " up",
        "ip -n " + name_ + " link set lo up",
    };
    for (const std::string& command : commands) {
      std::string told;
      if (shell(command, &told) != 0) {
        remove();
        throw std::runtime_error(command + ": " + told);
      }
    }
  }
  ~Network() { remove(); }
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  // The address of the test's end, where the server and the proxy listen.
  const std::string& hostAddress() const { return host_; }

  // The command run inside the namespace.
  std::vector<std::string> inside(std::vector<std::string> command) const {
    command.insert(command.begin(), {"ip", "netns", "exec", name_});
    return command;
  }

  // Every packet on the veth is dropped, both ways, until heal().
  void drop() const {
    nft("add table inet split { chain input { type filter hook input priority 0; iifname \"" +
        inside_ + "\" drop; }; chain output { type filter hook output priority 0; oifname \"" +
        inside_ + "\" drop; }; }");
  }
  void heal() const { nft("delete table inet split"); }

 private:
  void nft(const std::string& rules) const {
    std::string told;
    if (shell("ip netns exec " + name_ + " nft '" + rules + "'", &told) != 0)
      throw std::runtime_error("nft " + rules + ": " + told);
  }

  // A /30 of 10.200.0.0/16 that no interface holds yet.
  void pickAddresses(int index) {
    std::string held;
    shell("ip -o -4 addr show", &held);
    for (unsigned block = (static_cast<unsigned>(::getpid()) * 4 + index) % 16384, tries = 0;
         tries < 16384; ++tries, block = (block + 1) % 16384) {
      const unsigned base = block * 4;
      const std::string prefix =
          "10.200." + std::to_string(base >> 8) + "." + std::to_string((base & 255) + 1);
      if (held.find(prefix + "/") != std::string::npos) continue;
      host_ = prefix;
      station_ = "10.200." + std::to_string(base >> 8) + "." + std::to_string((base & 255) + 2);
      return;
    }
    throw std::runtime_error("no free /30 in 10.200.0.0/16");
  }

  void remove() const {
    shell("ip link del " + outside_);
    shell("ip netns del " + name_);
  }

  std::string name_, outside_, inside_, host_, station_;
};

}  // namespace splittest
