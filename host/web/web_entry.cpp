// What the page's run worker calls: run a program, hand it keys, stop it, read its text screen;
// for the player, check a module file, find how long it plays and follow where it plays. Each
// run has its own instance of the module in its own worker, so each has its own PC.
#include <emscripten.h>

#include <cstdint>
#include <string>
#include <vector>

#include "advert/content.h"
#include "host/keyboard.h"
#include "host/radplay_clock.h"
#include "host/text_ansi.h"
#include "host/text_html.h"
#include "host/web/web_host.h"
#include "loader/loader.h"
#include "pc/pc.h"
#include "rad/validate.h"
#include "radplay/radplay_program.h"
#include "scroller/scroller.h"

namespace {

enum WebProgram { kLoader = 0, kScroller = 1, kRadplay = 2 };

// The modifier bits of web_key, as page.js sets them from the KeyboardEvent.
enum : int { kShift = 1, kCtrl = 2, kAlt = 4, kCapsLock = 8, kNumLock = 16 };

std::string text_result;  // the text a call returns, valid until the next such call
std::vector<std::uint8_t> module_upload;
std::vector<std::uint8_t> module_checked;  // the module that the player plays
host::RadplayTimer radplay_timer;          // of the last run of the player
std::string module_warnings;               // of the last module checked, one a line
std::vector<std::uint8_t> content_block;   // what the content records point into

}  // namespace

extern "C" {

// Runs a program to its end and returns its exit code (the page calls it asynchronously).
EMSCRIPTEN_KEEPALIVE int web_run(int program) {
  switch (program) {
    case kLoader:
      return host::run_web(pc::Program{"loader", loader_reset_globals, loader_main},
                           host::WebPicture::canvas);
    case kScroller:
      return host::run_web(pc::Program{"scroller", scroller_reset_globals, scroller_main},
                           host::WebPicture::canvas);
    case kRadplay:
      // Plays until it is stopped.
      radplay_timer = host::RadplayTimer();
      radplay_session.clock = &radplay_timer;
      radplay_session.loops = 0;
      radplay_session.passes = 0;
      radplay_session.status = kRadplayNotStarted;
      return host::run_web(pc::Program{"radplay", radplay_reset_globals, radplay_main},
                           host::WebPicture::none);
    default:
      return -1;
  }
}

// A key pressed on the page, by its KeyboardEvent.code; 1 when it makes a keystroke, which
// goes into the BIOS keyboard buffer.
EMSCRIPTEN_KEEPALIVE int web_key(const char* code, int modifiers) {
  host::KeyModifiers m;
  m.shift = modifiers & kShift;
  m.ctrl = modifiers & kCtrl;
  m.alt = modifiers & kAlt;
  m.caps_lock = modifiers & kCapsLock;
  m.num_lock = modifiers & kNumLock;
  const std::uint16_t key = host::pc_keystroke(host::usb_usage_from_code(code), m);
  if (key == 0) return 0;
  pc::push_key(static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key));
  return 1;
}

// Ends the program at its next step, through its exit chain.
EMSCRIPTEN_KEEPALIVE void web_stop(int exit_code) {
  pc::request_halt(static_cast<std::uint16_t>(exit_code));
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_frame_pixels() { return host::web_frame_pixels(); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_frame_dac() { return host::web_frame_dac(); }

// The text screen after a run, as HTML rows (see host/text_html.h).
EMSCRIPTEN_KEEPALIVE const char* web_text_html() {
  std::uint8_t dac[768];
  pc::read_dac(dac);
  text_result =
      host::text_screen_html(pc::memory() + pc::kTextScreen, host::text_colors_from_dac(dac));
  return text_result.c_str();
}

// A buffer for the page's content block (advert.dat) of `length` bytes, which the page fills
// before web_use_content.
EMSCRIPTEN_KEEPALIVE std::uint8_t* web_content_buffer(int length) {
  content_block.assign(static_cast<std::size_t>(length > 0 ? length : 0), 0);
  return content_block.data();
}

// The programs show and play the content in the buffer from their next run; 0 when it is no
// whole content block, and the board's own stays.
EMSCRIPTEN_KEEPALIVE int web_use_content() {
  LoaderContent loader{};
  ScrollerContent scroller{};
  if (!content_decode(content_block.data(), static_cast<std::uint32_t>(content_block.size()),
                      &loader, &scroller))
    return 0;
  loader_content = loader;
  scroller_content = scroller;
  return 1;
}

// Whether a file of `length` bytes may be a module, before it is read: "" or the fault line.
EMSCRIPTEN_KEEPALIVE const char* web_radplay_check_length(double length) {
  const RadValidation v = rad_validate_length(length > 0 ? static_cast<std::size_t>(length) : 0);
  text_result = v.ok() ? std::string() : rad_finding_line(v.fault_at);
  return text_result.c_str();
}

// A buffer for a module file of `length` bytes, which the page fills before web_radplay_check;
// null for a length that web_radplay_check_length refuses.
EMSCRIPTEN_KEEPALIVE std::uint8_t* web_module_buffer(int length) {
  if (length < 0 || static_cast<std::size_t>(length) > kRadMaxModuleBytes) return nullptr;
  module_upload.assign(static_cast<std::size_t>(length), 0);
  return module_upload.data();
}

// Checks the module in the buffer as the command-line radplay does. Returns "" when it may
// play (it is then the module web_run plays), or the line that names the fault and its offset.
EMSCRIPTEN_KEEPALIVE const char* web_radplay_check() {
  const RadValidation v = rad_validate(module_upload.data(), module_upload.size());
  module_warnings.clear();
  for (const RadFinding& w : v.warnings) {
    module_warnings += "warning: " + rad_finding_line(w) + "\n";
  }
  if (!v.ok()) {
    text_result = rad_finding_line(v.fault_at);
    return text_result.c_str();
  }
  module_checked = module_upload;
  radplay_session.module = module_checked.data();
  radplay_session.module_bytes = static_cast<std::uint16_t>(module_checked.size());
  radplay_session.status = kRadplayNotStarted;
  text_result.clear();
  return text_result.c_str();
}

// The warnings of the last module checked, one a line.
EMSCRIPTEN_KEEPALIVE const char* web_radplay_warnings() { return module_warnings.c_str(); }

// How long the module web_radplay_check passed plays in one pass through its order list, in
// milliseconds, as `radplay --loops 1` plays it: the player runs it on this instance's PC as
// fast as it can, silent; -1 when the pass lasts longer than `limit_ms`, -2 when the player
// refuses the module.
EMSCRIPTEN_KEEPALIVE double web_radplay_pass_ms(double limit_ms) {
  // The time when the pass ends, seen within an emulated millisecond (or else at the end of the
  // run, a few milliseconds of exit chain later).
  class PassWatch : public pc::Host {
   public:
    void on_tick(pc::Time now) override {
      if (end_ == 0 && radplay_session.passes > 0) end_ = now;
    }
    pc::Time end_ = 0;
  } watch;
  radplay_timer = host::RadplayTimer(pc::ms_to_time(limit_ms));
  radplay_session.clock = &radplay_timer;
  radplay_session.loops = 1;
  radplay_session.passes = 0;
  pc::run(pc::Program{"radplay", radplay_reset_globals, radplay_main}, watch, pc::Config{});
  if (radplay_session.status != 0) return -2;
  if (radplay_session.passes == 0) return -1;
  const pc::Time end = watch.end_ != 0 ? watch.end_ : pc::now();
  return pc::time_to_seconds(end - radplay_timer.play_time()) * 1000.0;
}

// Where the player is, as the command-line radplay shows it; after a run that the player
// refused, why.
EMSCRIPTEN_KEEPALIVE const char* web_radplay_position() {
  if (radplay_refused(radplay_session.status)) {
    text_result =
        std::string("the player refused the module: ") + radplay_refusal(radplay_session.status);
  } else {
    text_result = radplay_timer.position(pc::now());
  }
  return text_result.c_str();
}

}  // extern "C"
