// Running a program or tool from a test as a shell would, with its output collected.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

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

}  // namespace test
