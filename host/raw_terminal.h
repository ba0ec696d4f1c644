// Standard input as a raw terminal, for a host that takes keys from it: every key as it is
// typed, nothing echoed, no line editing and no flow control. Ctrl-C stays a signal (SIGINT) or
// becomes a key of its own, as the host asks. Raw from enable() to restore(), which the end of
// the object calls too.
#pragma once

namespace host {

class RawTerminal {
 public:
  enum class CtrlC { signal, key };

  RawTerminal() = default;
  ~RawTerminal() { restore(); }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  // False when standard input is no terminal or refuses the modes: it is left as it was.
  bool enable(CtrlC ctrl_c);
  // Sets the modes from before enable() back, once; safe in a signal's handler too.
  static void restore();
  // A key waiting on the raw terminal, read and dropped; false while it is not raw.
  static bool key_pressed();
};

}  // namespace host
