// Running a program or tool from a test as a shell would, with its output collected.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace test {

struct ShellResult {
  int code = -1;       // the exit code; -1 when it could not start or ended by a signal
  std::string output;  // standard output and standard error together
};

inline ShellResult shell(const std::string& command) {
  ShellResult r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

struct SignalledRun {
  bool grew = false;  // a file in the folder grew past the size before the signal
  int code = -1;      // the exit code; -1 when it ended by a signal or could not start
};

// Starts ARGS (the program first), waits up to TRIES times 10 ms until a file in DIR holds more
// than BYTES (the run is writing its captures), then sends SIGNAL and waits for the end.
inline SignalledRun signal_once_writing(const std::vector<std::string>& args,
                                        const std::filesystem::path& dir, std::uintmax_t bytes,
                                        int tries, int signal = SIGTERM) {
  SignalledRun r;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return r;
  auto grown = [&] {
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.is_regular_file() && e.file_size() > bytes) return true;
    return false;
  };
  for (int i = 0; i < tries && !(r.grew = grown()); ++i) usleep(10000);
  kill(pid, signal);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.code = WEXITSTATUS(status);
  return r;
}

}  // namespace test
