// The signals that end a run from outside, one scheme for every host and tool: HUP (the
// terminal was closed), INT (Ctrl-C), PIPE (a reader went away), QUIT and TERM.
//
// While a SignalWatch lives their handlers only note what came; the host acts on it between the
// program's steps (pc::request_halt), so that every run ends through the exit chain with its
// outputs completed or removed, and with the shell's code for the signal, 128 + its number. A
// write to a closed pipe fails with EPIPE as well, and is reported as that write's error.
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

// The exit code of a run that a signal ended.
constexpr int exit_code_of_signal(int signal_number) { return 128 + signal_number; }

// "SIGTERM" and the like.
const char* signal_name(int signal_number);

}  // namespace host
