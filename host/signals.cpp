/*
 * Notes ending signals in atomics that the static queries read. The outermost SignalWatch clears
 * the notes and puts one handler on the five signals; nested watches only raise the depth, and the
 * last to go restores the saved handlers.
 */
#include "host/signals.h"

#include <signal.h>
#include <time.h>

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

extern "C" void note_signal(int signal_number) {
  // The handler can run between a failed call and the reading of its errno.
  const int saved_errno = errno;
  int none = 0;
  first_signal.compare_exchange_strong(none, signal_number);
  if (signal_number == SIGINT) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::int64_t ns = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    const std::int64_t last = last_interrupt_ns.exchange(ns);
    // Uncounted interrupts move the time too: at 0, 150 and 300 ms they make one press. The zero
    // test counts a new watch's first interrupt, whatever time an earlier watch left.
    if (presses.load() == 0 || ns - last >= kOnePressNs) presses.fetch_add(1);
  } else {
    // A failed exchange stored the found value here.
    none = 0;
    first_other.compare_exchange_strong(none, signal_number);
  }
  errno = saved_errno;
}

}  // namespace

SignalWatch::SignalWatch() {
  if (depth++ > 0) return;
  first_signal = 0;
  first_other = 0;
  presses = 0;
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &saved[i]);
}

SignalWatch::~SignalWatch() {
  if (--depth > 0) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &saved[i], nullptr);
}

int SignalWatch::first() { return first_signal.load(); }
int SignalWatch::other_than_interrupt() { return first_other.load(); }
int SignalWatch::interrupt_presses() { return presses.load(); }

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
