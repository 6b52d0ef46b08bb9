// SPDX-License-Identifier: GPL-3.0-or-later
// docs/lab.md's set-up, run as printed: every ```sh PLACE block in the order of the page, on a
// PostgreSQL server of the test's own and four stations, each place a home folder of its
// own; then a day of sessions on the stations and the report the page ends with.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <netinet/in.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <pqxx/pqxx>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "storage/kept_lines.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::readBytes;
using testsupport::writeBytes;

struct Block {
  std::string place;  // server, admin, station or report
  std::string text;
  int line = 0;  // where it begins on the page
};

// The page's runnable blocks: fenced ```sh PLACE, indented or not.
std::vector<Block> shellBlocks(const std::string& page) {
  std::vector<Block> blocks;
  std::istringstream in(page);
  std::string line;
  Block* open = nullptr;
  size_t indent = 0;
  for (int number = 1; std::getline(in, line); ++number) {
    const size_t start = line.find_first_not_of(' ');
    const std::string_view trimmed =
        start == std::string::npos ? std::string_view() : std::string_view(line).substr(start);
    if (open) {
      if (trimmed == "```") {
        open = nullptr;
        continue;
      }
      open->text += line.substr(std::min(indent, start == std::string::npos ? 0 : start)) + "\n";
    } else if (trimmed.starts_with("```sh ")) {
      blocks.push_back({std::string(trimmed.substr(6)), "", number});
      open = &blocks.back();
      indent = start;
    }
  }
  return blocks;
}

std::string replaced(std::string text,
                     const std::vector<std::pair<std::string, std::string>>& all) {
  for (const auto& [from, to] : all)
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  return text;
}

std::string hexOf(std::mt19937_64& random, int digits) {
  std::string text;
  for (int i = 0; i < digits; ++i) text += "0123456789abcdef"[random() % 16];
  return text;
}

int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const std::string& text) {
  std::string result = "'";
  for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return result + "'";
}

// What a block printed, and how it ended.
struct Ran {
  int status = -1;
  std::string transcript;
};

// Runs a script in bash on a terminal of its own, as a person at a shell would: the password
// prompts of psql read the terminal, and are answered from `passwords` by the role they name.
Ran onTerminal(const fs::path& script, const fs::path& home, const std::vector<std::string>& env,
               const std::map<std::string, std::string>& passwords) {
  Ran ran;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return ran;
  if (pid == 0) {
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (::chdir(home.c_str()) != 0) _exit(126);
    ::execle("/bin/bash", "bash", "--noprofile", "--norc", "-e", "-o", "pipefail", script.c_str(),
             nullptr, envp.data());
    _exit(127);
  }
  static const std::regex kAsked(R"re(password for user "([a-z_]+)": *$)re");
  size_t answered = 0;
  std::string lastPassword;
  const auto end = std::chrono::steady_clock::now() + 120s;
  char buffer[4096];
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    if (std::chrono::steady_clock::now() > end) {
      ran.transcript += "\n[the block ran past 120 s]\n";
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(&fd, 1, 200) <= 0) continue;
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO: the terminal's last holder is gone
    ran.transcript.append(buffer, static_cast<size_t>(n));
    const std::string fresh = ran.transcript.substr(answered);
    std::smatch asked;
    std::string answer;
    if (std::regex_search(fresh, asked, kAsked)) {
      const auto known = passwords.find(asked[1]);
      answer = lastPassword = known == passwords.end() ? "" : known->second;
    } else if (fresh.ends_with("Enter it again: ")) {
      answer = lastPassword;
    } else {
      continue;
    }
    answer += "\n";
    answered = ran.transcript.size();
    if (::write(master, answer.data(), answer.size()) < 0) break;
  }
  ::close(master);
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) ran.status = WEXITSTATUS(status);
  return ran;
}

const std::string kLabSettings =
    "1.1,\"\\LOG.TXT\",10,\"ann\"\r\n2\r\n\"ann\",\"\",\"00:00@24:00\"\r\n"
    "\"pat\",\"\",\"00:00@24:00\"\r\n";

// pat's sessions of a day at a station: a log-in at 08:00, 09:00, ... and each a minute long.
std::string day(int sessions) {
  std::string script;
  for (int k = 0; k < sessions; ++k) {
    char clock[64];
    std::snprintf(clock, sizeof clock, "clock 03-01-2027 %02d:00:00\n", 8 + k);
    script += clock;
    script += "start\ntype turnstile.Namebox \"pat\"\nclick turnstile.ok\nwait 1\n";
    script += "restore turnstile\nclick turnstile.logout\n";
  }
  return script;
}

template <typename Done>
bool eventually(Done done, std::chrono::milliseconds limit = 60s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class LabDocs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0 || !::getpwnam("postgres"))
      GTEST_SKIP() << "the set-up runs as root, with the server as the user postgres";
    // Syncs that the stand-in systemctl leaves behind come back to the test when their shell
    // ends, so that the test can end them and hear how they ended.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::error_code none;
    for (const auto& version : fs::directory_iterator("/usr/lib/postgresql", none))
      if (fs::exists(version.path() / "bin/pg_ctl") && version.path() / "bin" > fs::path(pgBin_))
        pgBin_ = (version.path() / "bin").string();
    ASSERT_FALSE(pgBin_.empty()) << "no PostgreSQL server (scripts/setup-deps)";
    // A short path: the server's socket lives there.
    cluster_ = "/tmp/turnstile-docs-" + std::to_string(::getpid());
    shell("rm -rf " + cluster_);
    ASSERT_EQ(shell("mkdir -m 0755 " + cluster_ + " && chown postgres " + cluster_), 0);
    data_ = cluster_ + "/data";
    ASSERT_EQ(
        shell("runuser -u postgres -- " + pgBin_ + "/initdb -D " + data_ +
              " -U postgres -E UTF8 --locale=C.UTF-8 -A peer >" + cluster_ + "/initdb.log 2>&1"),
        0)
        << readBytes(cluster_ + "/initdb.log");
    port_ = freePort();
    // Debian's cluster as installed, except that loopback stands for the LAN, so that no
    // host line of Debian's lets a station in before the page's own lines do; no fsync,
    // which only this throwaway server can do without.
    writeBytes(data_ + "/pg_hba.conf", "local all postgres peer\nlocal all all peer\n");
    std::ofstream(data_ + "/postgresql.conf", std::ios::app)
        << "port = " << port_ << "\nunix_socket_directories = '" << cluster_
        << "'\nlisten_addresses = ''\nfsync = off\nfull_page_writes = off\n";
    ASSERT_EQ(pgCtl("start"), 0) << readBytes(cluster_ + "/server.log");
    fs::create_directories(cluster_ + "/share");
    fs::copy_file(fs::path(LAB_ROLES_SQL), cluster_ + "/share/roles.sql");
    fs::permissions(cluster_ + "/share/roles.sql", fs::perms(0644));
  }

  void TearDown() override {
    for (const fs::path& home : homes_) {
      std::ifstream pidFile(home / ".turnstile-sync.pid");
      pid_t pid = 0;
      if (pidFile >> pid && pid > 0 && ::kill(pid, SIGTERM) == 0) ::waitpid(pid, nullptr, 0);
    }
    if (!data_.empty()) pgCtl("stop -m immediate");
    if (!cluster_.empty()) shell("rm -rf " + cluster_);
  }

  int pgCtl(const std::string& command) {
    return shell("runuser -u postgres -- " + pgBin_ + "/pg_ctl -D " + data_ + " -l " + cluster_ +
                 "/server.log -w -t 60 -s " + command);
  }

  fs::path home(const std::string& place) {
    const fs::path folder = homesRoot_.path() / place;
    if (fs::create_directories(folder)) homes_.push_back(folder);
    return folder;
  }

  // A block as printed, with the substitutions for this machine and this place.
  Ran run(const Block& block, const fs::path& home,
          const std::vector<std::pair<std::string, std::string>>& substitutions) {
    const std::string text = replaced(block.text, substitutions);
    std::printf("--- docs/lab.md:%d, %s, in %s:\n%s", block.line, block.place.c_str(), home.c_str(),
                text.c_str());
    const fs::path script = homesRoot_.path() / "block.bash";
    writeBytes(script, "source " + std::string(DOCS_MACHINE) + "\n" + text);
    const std::vector<std::string> env = {
        "HOME=" + home.string(),
        "PATH=" + std::string(TOOLS_DIR) + ":/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin",
        "LANG=C.UTF-8",
        "TERM=dumb",
        "PGPORT=" + std::to_string(port_),
        "LABDOCS_PGCTL=" + pgBin_ + "/pg_ctl",
        "LABDOCS_PGDATA=" + data_,
        "LABDOCS_PGLOG=" + cluster_ + "/server.log",
        "LABDOCS_UNIT=" + std::string(SYNC_UNIT)};
    Ran ran = onTerminal(script, home, env, passwords_);
    std::printf("%s--- status %d\n", ran.transcript.c_str(), ran.status);
    std::fflush(stdout);
    return ran;
  }

  std::string pgBin_, cluster_, data_;
  int port_ = 0;
  testsupport::TempFolder homesRoot_{"lab-docs"};
  std::vector<fs::path> homes_;
  std::map<std::string, std::string> passwords_;
};

TEST_F(LabDocs, SetUpAsWritten) {
  const std::vector<Block> blocks = shellBlocks(readBytes(LAB_MD));
  ASSERT_FALSE(blocks.empty()) << "no ```sh PLACE blocks in " << LAB_MD;
  std::mt19937_64 random(std::random_device{}());
  passwords_ = {{"turnstile_owner", hexOf(random, 24)},
                {"turnstile_station", hexOf(random, 24)},
                {"turnstile_report", hexOf(random, 24)}};
  const std::vector<std::pair<std::string, std::string>> machine = {
      {"lab.example.org", "localhost"},
      {"TURNSTILE_POLL=300", "TURNSTILE_POLL=1"},  // a save reaches the others within the test
      {"10.0.0.0/16", "samehost"},
      {"listen_addresses = '*'", "listen_addresses = 'localhost'"},
      {"5432", std::to_string(port_)},
      {"/etc/postgresql/15/main", data_},
      {"/usr/share/doc/turnstile-lab/roles.sql", cluster_ + "/share/roles.sql"},
      {"sudo -u postgres ",
       "sudo -u postgres PGHOST=" + cluster_ + " PGPORT=" + std::to_string(port_) + " "},
      {"OWNER-PASSWORD", passwords_["turnstile_owner"]},
      {"STATION-PASSWORD", passwords_["turnstile_station"]},
      {"REPORT-PASSWORD", passwords_["turnstile_report"]}};
  std::printf("The page's words for this machine:\n");
  for (const auto& [from, to] : machine) std::printf("  %s -> %s\n", from.c_str(), to.c_str());
  std::printf("  (no port) -> PGPORT=%d in every place\n", port_);
  std::printf(
      "Files carried between places: lab-ca.pem from the server's ~/lab-ca to every\n"
      "other home; NAME.key from the administrator's home to station NAME's.\n");

  const std::vector<std::string> names = {"lab-pc-01", "lab-pc-02", "lab-pc-03", "lab-pc-04"};
  const fs::path server = home("server"), admin = home("admin");
  auto carryCa = [&](const fs::path& to) {
    fs::copy_file(server / "lab-ca/lab-ca.pem", to / "lab-ca.pem",
                  fs::copy_options::overwrite_existing);
  };
  std::vector<Block> reports;
  for (const Block& block : blocks) {
    SCOPED_TRACE("docs/lab.md:" + std::to_string(block.line));
    if (block.place == "server") {
      ASSERT_EQ(run(block, server, machine).status, 0);
    } else if (block.place == "admin") {
      carryCa(admin);
      ASSERT_EQ(run(block, admin, machine).status, 0);
    } else if (block.place == "station") {
      for (const std::string& name : names) {
        const fs::path station = home(name);
        carryCa(station);
        fs::rename(admin / (name + ".key"), station / (name + ".key"));
        auto substitutions = machine;
        substitutions.emplace_back("lab-pc-01", name);
        ASSERT_EQ(run(block, station, substitutions).status, 0);
      }
    } else if (block.place == "report") {
      reports.push_back(block);
    } else {
      FAIL() << "a block for no place this test knows: " << block.place;
    }
  }
  ASSERT_EQ(reports.size(), 1u) << "the page ends with one report";

  auto drive = [&](const std::string& name) { return home(name) / ".local/share/turnstile"; };
  auto sent = [&](const std::string& name) {
    long long seq = -1;
    return storage::readMark(drive(name) / "windows/sent.dat", seq).ok() ? seq : -1;
  };
  auto journals = [&] {
    std::string all;
    for (const std::string& name : names)
      all += name + ": sent " + std::to_string(sent(name)) + ", journal:\n" +
             readBytes(home(name) / ".turnstile-sync.journal");
    return all;
  };
  ASSERT_TRUE(eventually([&] {
    return std::all_of(names.begin(), names.end(), [&](auto& n) { return sent(n) == 0; });
  })) << "every station's sync is running; "
      << journals();

  // The lab's settings saved on the first station reach every other.
  const fs::path saved = drive(names[0]) / "windows/data.dat";
  writeBytes(saved.string() + ".new", kLabSettings);
  fs::rename(saved.string() + ".new", saved);
  ASSERT_TRUE(eventually([&] {
    return std::all_of(names.begin(), names.end(), [&](auto& n) {
      return readBytes(drive(n) / "windows/data.dat") == kLabSettings;
    });
  }));

  // A day: station k has k + 1 sessions of a minute, two usage lines each.
  std::vector<std::thread> people;
  for (size_t k = 0; k < names.size(); ++k) {
    people.emplace_back([&, k] {
      const fs::path script = home(names[k]) / "day.tss";
      writeBytes(script, day(static_cast<int>(k) + 1));
      EXPECT_EQ(shell(std::string(SCRIPT_PROGRAM) + " --drive " + quoted(drive(names[k])) + " " +
                      quoted(script) + " >/dev/null"),
                0);
    });
  }
  for (auto& person : people) person.join();
  for (size_t k = 0; k < names.size(); ++k)
    ASSERT_TRUE(eventually([&] { return sent(names[k]) == 2 * static_cast<long long>(k + 1); }))
        << journals();

  const Ran report = run(reports[0], admin, machine);
  ASSERT_EQ(report.status, 0);
  for (size_t k = 0; k < names.size(); ++k) {
    const std::regex row(names[k] + R"( +)" + std::to_string(k + 1) + R"( )");
    EXPECT_TRUE(std::regex_search(report.transcript, row))
        << names[k] << " with " << k + 1 << " sessions";
  }

  // Each journal as the page promises: quiet, but for the first station's save.
  for (size_t k = 0; k < names.size(); ++k) {
    EXPECT_EQ(readBytes(home(names[k]) / ".turnstile-sync.journal"),
              k == 0
                  ? "turnstile-sync: the settings saved on this station are the lab's version 1\n"
                  : "")
        << names[k];
  }

  // One connection a station, as the page sizes the server, each over TLS.
  const fs::path count = homesRoot_.path() / "connections";
  ASSERT_EQ(shell("sudo -u postgres psql -h " + cluster_ + " -p " + std::to_string(port_) +
                  " -Atc \"SELECT count(*), count(*) FILTER (WHERE ssl) FROM pg_stat_activity "
                  "JOIN pg_stat_ssl USING (pid) WHERE usename = 'turnstile_station'\" >" +
                  count.string()),
            0);
  EXPECT_EQ(readBytes(count), "4|4\n");

  // The stations' role, with its password, gets nothing without TLS.
  const std::string plain = "host=localhost port=" + std::to_string(port_) +
                            " dbname=turnstile user=turnstile_station sslmode=disable password=" +
                            passwords_["turnstile_station"];
  try {
    pqxx::connection refused(plain);
    ADD_FAILURE() << "a station connected without TLS";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("no encryption"), std::string::npos) << error.what();
  }
}

// What the page says of a station's key, as the program and the unit do it: a key missing,
// open to others or no key stops the service for good (status 2, which the unit does not
// restart); TURNSTILE_KEY_FILE names another.
TEST_F(LabDocs, AStationWithoutItsKeyStopsForGood) {
  const std::string unit = readBytes(SYNC_UNIT);
  EXPECT_NE(unit.find("\nRestartPreventExitStatus=2\n"), std::string::npos) << unit;

  testsupport::TempFolder home("lab-docs-key");
  const fs::path keys = home.path() / ".config/turnstile";
  fs::create_directories(keys);
  const std::string key = std::string(64, 'a') + "\n";
  const fs::path defaultKey = keys / "station.key";
  const std::string hint = " (the lab's administrator makes it with turnstile-sync --add-station)";
  struct Case {
    const char* what;
    std::string bytes;  // of the default key file; none when empty
    fs::perms mode;
    int status;
    std::string told;
  };
  const Case cases[] = {
      {"missing", "", fs::perms::none, 2,
       "cannot read the station's key " + defaultKey.string() + ": No such file or directory"},
      {"open to others", key, fs::perms(0644), 2,
       "the station's key " + defaultKey.string() + " may be read by others: chmod 0600 it"},
      {"no key", "not a key\n", fs::perms(0600), 2,
       defaultKey.string() + " holds no station key (64 hex digits)"},
  };
  auto sync = [&](const std::string& environment, const fs::path& errors) {
    return shell(
        "cd / && env -i HOME=" + quoted(home.path()) + " " + environment + " timeout 3 " +
        std::string(TOOLS_DIR) + "/turnstile-sync --drive " + quoted(home.path() / "drive") +
        " --server 'host=/nonexistent dbname=turnstile' --station lab-pc-01 2>" + quoted(errors));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(defaultKey);
    if (!c.bytes.empty()) {
      writeBytes(defaultKey, c.bytes);
      fs::permissions(defaultKey, c.mode);
    }
    const fs::path errors = home.path() / "errors";
    EXPECT_EQ(sync("", errors), c.status);
    EXPECT_EQ(readBytes(errors), "turnstile-sync: " + c.told + hint + "\n");
  }

  // A key elsewhere, named in the environment as sync.conf would: past the key, the sync
  // runs and keeps trying the server.
  const fs::path elsewhere = home.path() / "lab-pc-01.key";
  writeBytes(elsewhere, key);
  fs::permissions(elsewhere, fs::perms(0600));
  const fs::path errors = home.path() / "errors";
  EXPECT_EQ(sync("TURNSTILE_KEY_FILE=" + quoted(elsewhere), errors), 124) << readBytes(errors);
  EXPECT_NE(readBytes(errors).find("turnstile-sync: cannot reach the server: "), std::string::npos)
      << readBytes(errors);
}

}  // namespace
