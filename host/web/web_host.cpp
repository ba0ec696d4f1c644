// The web host. The program runs inside pc::run in a worker of the page (web/run-worker.js), one
// worker for each run. Asyncify lets its blocking loops run unchanged: when emulated time runs
// ahead of the browser's clock, the pacing wait in on_tick unwinds to the worker's event loop,
// which draws the latest frame, takes keys and waits for the next animation frame, and then
// rewinds into the program where it waited. So the program runs in one burst for each frame the
// browser shows. A hidden page stops the emulated clock; when the page shows again, the clock
// goes on from where it stopped, with no catching up.
//
// Frames and samples go to the worker's run object (Module.tuh): the frame's pixels and DAC are
// copied into a buffer that it draws from when the program waits; the samples are posted to the
// page's AudioWorklet, whose queue length comes back here to keep the pacing in step with the
// audio clock.
#include "host/web/web_host.h"

#include <emscripten.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc/pc.h"

// clang-format off
EM_JS(void, js_frame, (double number, int graphics), { Module.tuh.frame(number, graphics); });
EM_JS(void, js_samples, (const std::int16_t* samples, int count), {
  Module.tuh.samples(HEAP16.slice(samples >> 1, (samples >> 1) + count));
});
EM_JS(int, js_plays_sound, (), { return Module.tuh.playsSound() ? 1 : 0; });
EM_JS(double, js_audio_queue_ms, (), { return Module.tuh.audioQueueMs(); });
EM_JS(int, js_page_hidden, (), { return Module.tuh.hidden() ? 1 : 0; });
EM_ASYNC_JS(void, js_wait, (int ms), { await Module.tuh.wait(ms); });
EM_JS(void, js_message, (const char* text), { Module.tuh.message(UTF8ToString(text)); });
// clang-format on

namespace host {
namespace {

// Pacing, in milliseconds of the browser's clock: wait once emulated time is this far ahead (the
// worker wakes the program at its next animation frame, or after the time asked for where it has
// none). A run this far behind (a stalled page) starts afresh instead of racing to catch up, and
// one that cannot keep up still yields this often.
constexpr double kPaceWaitAheadMs = 4.0;
// A run starts this far ahead of the browser's clock: the program's start-up, which shows and
// sounds nothing, takes that much less of the visitor's time. Picture and sound both move
// earlier by it and stay in step, as long as it is no longer than the cushion the worklet
// queues before it plays.
constexpr double kStartAheadMs = 40.0;
constexpr double kPaceGiveUpBehindMs = 250.0;
constexpr double kYieldAtLeastEveryMs = 50.0;
constexpr int kHiddenPollMs = 100;

// Sound: the worklet queues about 40 ms before it plays, and the queue's length is how far the
// sound lags the picture. When its mean over the reports of about 400 ms strays from that by
// more than the slack (the audio clock and the browser's drift apart slowly; the sound may have
// come late, with the samples of the start held for it), pacing moves half of the way back.
constexpr double kAudioTargetMs = 40.0;
constexpr double kAudioSlackMs = 10.0;
constexpr double kAudioPull = 0.5;
constexpr int kAudioReadings = 8;
constexpr int kAudioCheckTicks = 8;
constexpr std::size_t kPostSamples = 1024;  // posted at once when this many wait

struct FrameBuffer {
  std::uint8_t pixels[64000] = {};
  std::uint8_t dac[768] = {};
};
FrameBuffer frame_buffer;

double emulated_ms(pc::Time t) { return pc::time_to_seconds(t) * 1000.0; }

class WebHost : public pc::Host {
 public:
  explicit WebHost(WebPicture picture) : picture_(picture), sound_(js_plays_sound() != 0) {
    pending_.reserve(kPostSamples * 2);
    anchor_ms_ = emscripten_get_now() - kStartAheadMs;
    last_yield_ms_ = emscripten_get_now();
  }

  void on_tick(pc::Time now) override {
    if (sound_ && ++ticks_ % kAudioCheckTicks == 0) keep_audio_queue();
    pace(now);
  }

  void on_frame(const pc::Frame& frame) override {
    if (picture_ == WebPicture::none) return;
    if (frame.pixels != nullptr) {
      std::memcpy(frame_buffer.pixels, frame.pixels, sizeof frame_buffer.pixels);
    }
    std::memcpy(frame_buffer.dac, frame.dac, sizeof frame_buffer.dac);
    js_frame(static_cast<double>(frame.number), frame.pixels != nullptr);
  }

  void on_opl_samples(const std::int16_t* samples, std::size_t count) override {
    pending_.insert(pending_.end(), samples, samples + count);
    if (pending_.size() >= kPostSamples) post_samples();
  }
  bool wants_samples() const override { return sound_; }
  std::uint32_t live_sample_block() const override { return 50; }  // about a millisecond

  void on_message(std::string_view text) override { js_message(std::string(text).c_str()); }

  // What the chip made after the last post, at the end of the run.
  void post_samples() {
    if (pending_.empty()) return;
    js_samples(pending_.data(), static_cast<int>(pending_.size()));
    pending_.clear();
  }

 private:
  void keep_audio_queue() {
    const double queued_ms = js_audio_queue_ms();
    if (queued_ms < 0) return;  // no new report, or waiting for a new cushion
    queue_sum_ms_ += queued_ms;
    if (++readings_ < kAudioReadings) return;
    const double off_ms = queue_sum_ms_ / readings_ - kAudioTargetMs;
    if (off_ms > kAudioSlackMs || off_ms < -kAudioSlackMs) {
      anchor_ms_ += off_ms * kAudioPull;  // later while the queue is too long
    }
    queue_sum_ms_ = 0;
    readings_ = 0;
  }

  void pace(pc::Time now) {
    const double due = anchor_ms_ + emulated_ms(now);
    const double wall = emscripten_get_now();
    if (due - wall > kPaceWaitAheadMs) {
      yield(now, static_cast<int>(due - wall));
    } else if (wall - last_yield_ms_ > kYieldAtLeastEveryMs) {
      yield(now, 0);
    }
    if (wall - due > kPaceGiveUpBehindMs) anchor_ms_ += wall - due;
  }

  // The yield point: back to the worker's event loop, until its next animation frame when `ms`
  // is short (or for `ms` where the worker has no animation frames), at once when it is 0.
  void yield(pc::Time now, int ms) {
    post_samples();
    js_wait(ms);
    if (js_page_hidden()) {
      while (js_page_hidden()) js_wait(kHiddenPollMs);
      anchor_ms_ = emscripten_get_now() - emulated_ms(now);
    }
    last_yield_ms_ = emscripten_get_now();
  }

  WebPicture picture_;
  bool sound_;
  double anchor_ms_ = 0;  // the browser's clock at emulated time 0
  double last_yield_ms_ = 0;
  double queue_sum_ms_ = 0;
  int readings_ = 0;
  std::uint64_t ticks_ = 0;
  std::vector<std::int16_t> pending_;
};

}  // namespace

int run_web(const pc::Program& program, WebPicture picture) {
  WebHost host(picture);
  const int code = pc::run(program, host, pc::Config{});
  host.post_samples();
  return code;
}

const std::uint8_t* web_frame_pixels() { return frame_buffer.pixels; }
const std::uint8_t* web_frame_dac() { return frame_buffer.dac; }

}  // namespace host
