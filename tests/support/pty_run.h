// Runs a program on a terminal of its own (a pseudo-terminal), for what programs do only on a
// terminal: colours, progress lines.
#pragma once

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace test {

struct PtyRun {
  int status = -1;     // as waitpid gives it, or -1 when the program could not be started
  std::string output;  // everything the program wrote to its terminal
};

// `argv[0]` is the program's path; the variables in `unset` are taken out of its environment.
inline PtyRun run_on_pty(const std::vector<std::string>& argv,
                         const std::vector<const char*>& unset = {}) {
  PtyRun run;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) return run;
  if (pid == 0) {
    for (const char* name : unset) unsetenv(name);
    execv(args[0], args.data());
    _exit(127);
  }
  char buf[4096];
  for (ssize_t n; (n = read(terminal, buf, sizeof buf)) > 0;) run.output.append(buf, n);
  close(terminal);
  if (waitpid(pid, &run.status, 0) != pid) run.status = -1;
  return run;
}

}  // namespace test
