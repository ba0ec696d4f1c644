// The signals that end a run from outside, one scheme for every host and tool: HUP (the
// terminal was closed), INT (Ctrl-C), PIPE (a reader went away), QUIT and TERM.
//
// While a SignalWatch lives their handlers only note what came; the host acts on it between the
// program's steps (pc::request_halt), so that every run ends through the exit chain with its
// outputs completed or removed, and with the shell's code for the signal, 128 + its number. A
// write to a closed pipe fails with EPIPE as well, and is reported as that write's error.
//
// A wait for a file (a FIFO that no one writes yet, a slow pipe, a reader that does not read)
// is a poll that a signal ends at once: wait_for_file() and wait_ms() return false then.
//
// HUP, INT and QUIT that the process was started with ignored stay ignored: a shell starts a
// background job with INT and QUIT ignored, and nohup a command with HUP ignored.
#pragma once

namespace host {

class SignalWatch {
 public:
  // Installs the handlers; the first of nested watches also forgets the signals noted before.
  SignalWatch();
  // The last one puts back the handlers that were there before.
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // The first signal noted, 0 while none has come.
  static int first();
  // The first signal other than SIGINT, 0 while none has come.
  static int other_than_interrupt();
  // Presses of Ctrl-C: SIGINTs, two less than 200 ms apart counting as one (a tool such as
  // `timeout -s INT` signals the program, then its process group, for one press).
  static int interrupt_presses();
};

// Waits until the descriptor is ready for `events` (POLLIN, POLLOUT) or has hung up: true; or
// until a signal comes while a watch lives (or has come before): false.
bool wait_for_file(int fd, short events);
// Waits that long, or less when a signal comes while a watch lives: false then.
bool wait_ms(int ms);

// The exit code of a run that a signal ended.
constexpr int exit_code_of_signal(int signal_number) { return 128 + signal_number; }

// "SIGTERM" and the like.
const char* signal_name(int signal_number);

}  // namespace host
