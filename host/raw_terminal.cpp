/*
 * Switches standard input to raw mode, polls it for keys and puts the old modes back. The raw flag
 * ties the calls together: it is set only once the modes have changed, and restore() and
 * key_pressed() do nothing without it.
 */
#include "host/raw_terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>

namespace host {
namespace {

// The modes from before enable(), while the terminal is raw. Kept where a signal's handler
// reaches them.
termios saved_modes{};
std::atomic<bool> raw{false};

}  // namespace

bool RawTerminal::enable(CtrlC ctrl_c) {
  // While raw, a second call stops before tcgetattr, which would overwrite the saved modes with
  // the raw ones.
  if (raw || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_modes) != 0) return false;
  termios modes = saved_modes;
  modes.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  if (ctrl_c == CtrlC::key) modes.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &modes) != 0) return false;
  raw = true;
  return true;
}

void RawTerminal::restore() {
  if (raw.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
}

bool RawTerminal::key_pressed() {
  if (!raw) return false;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  char c;
  return read(STDIN_FILENO, &c, 1) == 1;
}

}  // namespace host
