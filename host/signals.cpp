#include "host/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <iterator>

namespace host {
namespace {

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGPIPE, SIGQUIT, SIGTERM};
constexpr std::int64_t kOnePressNs = 200'000'000;

std::atomic<int> first_signal{0};
std::atomic<int> first_other{0};
std::atomic<int> presses{0};
std::atomic<std::int64_t> last_interrupt_ns{0};
// A handler may interrupt any code, so it must not wait on a lock the interrupted thread could
// hold.
static_assert(std::atomic<int>::is_always_lock_free &&
              std::atomic<std::int64_t>::is_always_lock_free);

int depth = 0;
struct sigaction saved[std::size(kSignals)];
bool installed[std::size(kSignals)];

// A pipe that every noted signal writes a byte into, so that a poll for a file wakes at once
// (a flag alone could be set just before the poll starts). Made once; it stays readable from
// the first signal on, until a new first watch empties it.
int wake[2] = {-1, -1};

// The signals that a process started with ignored keeps ignored.
bool stays_ignored(int signal_number) {
  return signal_number == SIGHUP || signal_number == SIGINT || signal_number == SIGQUIT;
}

extern "C" void note_signal(int signal_number) {
  const int saved_errno = errno;
  int none = 0;
  first_signal.compare_exchange_strong(none, signal_number);
  if (signal_number == SIGINT) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::int64_t ns = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    const std::int64_t last = last_interrupt_ns.exchange(ns);
    if (presses.load() == 0 || ns - last >= kOnePressNs) presses.fetch_add(1);
  } else {
    none = 0;
    first_other.compare_exchange_strong(none, signal_number);
  }
  if (wake[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake[1], &byte, 1);  // a full pipe is awake
  }
  errno = saved_errno;
}

void empty_wake_pipe() {
  char bytes[64];
  while (::read(wake[0], bytes, sizeof bytes) > 0) {
  }
}

// Whether a signal has come while a watch lives.
bool signalled() { return depth > 0 && first_signal.load() != 0; }

}  // namespace

SignalWatch::SignalWatch() {
  if (depth++ > 0) return;
  if (wake[0] < 0 && ::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) wake[0] = wake[1] = -1;
  first_signal = 0;
  first_other = 0;
  presses = 0;
  if (wake[0] >= 0) empty_wake_pipe();
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], nullptr, &saved[i]);
    installed[i] = !(saved[i].sa_handler == SIG_IGN && stays_ignored(kSignals[i]));
    if (installed[i]) sigaction(kSignals[i], &action, nullptr);
  }
}

SignalWatch::~SignalWatch() {
  if (--depth > 0) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i)
    if (installed[i]) sigaction(kSignals[i], &saved[i], nullptr);
}

int SignalWatch::first() { return first_signal.load(); }
int SignalWatch::other_than_interrupt() { return first_other.load(); }
int SignalWatch::interrupt_presses() { return presses.load(); }

bool wait_for_file(int fd, short events) {
  for (;;) {
    if (signalled()) return false;
    pollfd p[2] = {{fd, events, 0}, {depth > 0 ? wake[0] : -1, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return true;  // the read or write that follows says what is wrong
    }
    if (p[0].revents != 0) return !signalled();
    if (p[1].revents != 0 && !signalled()) empty_wake_pipe();  // left from an earlier watch
  }
}

bool wait_ms(int ms) {
  if (signalled()) return false;
  pollfd p{depth > 0 ? wake[0] : -1, POLLIN, 0};
  while (::poll(&p, 1, ms) < 0 && errno == EINTR) {
    if (signalled()) return false;
  }
  return !signalled();
}

const char* signal_name(int signal_number) {
  switch (signal_number) {
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    case SIGPIPE:
      return "SIGPIPE";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "a signal";
  }
}

}  // namespace host
