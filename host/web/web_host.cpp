// The web host. The program runs inside pc::run in a worker of the page (web/run-worker.js), one
// worker for each run. Asyncify lets its blocking loops run unchanged: when emulated time runs
// ahead of the browser's clock, the pacing wait in on_tick unwinds to the worker's event loop,
// which draws the latest frame, takes keys and waits for the next animation frame, and then
// rewinds into the program where it waited. So the program runs in one burst for each frame the
// browser shows. A hidden page stops the emulated clock; when the page shows again, the clock
// goes on from where it stopped, with no catching up.
//
// Frames and samples go to the worker's run object (Module.bbsads): the frame's pixels and DAC are
// copied into a buffer that it draws from when the program waits; the samples are posted to the
// page's AudioWorklet, whose queue length comes back here to keep the pacing in step with the
// audio clock.
#include "host/web/web_host.h"

#include <emscripten.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/pacer.h"
#include "pc/pc.h"

// clang-format off
EM_JS(void, js_frame, (double number, int graphics), { Module.bbsads.frame(number, graphics); });
EM_JS(void, js_samples, (const std::int16_t* samples, int count), {
  Module.bbsads.samples(HEAP16.slice(samples >> 1, (samples >> 1) + count));
});
EM_JS(int, js_plays_sound, (), { return Module.bbsads.playsSound() ? 1 : 0; });
EM_JS(double, js_audio_queue_ms, (), { return Module.bbsads.audioQueueMs(); });
EM_JS(int, js_page_hidden, (), { return Module.bbsads.hidden() ? 1 : 0; });
EM_ASYNC_JS(void, js_wait, (int ms), { await Module.bbsads.wait(ms); });
EM_JS(void, js_message, (const char* text), { Module.bbsads.message(UTF8ToString(text)); });
// clang-format on

namespace host {
namespace {

// Pacing to the browser's clock: wait once emulated time is 4 ms ahead (the worker wakes the
// program at its next animation frame, or after the time asked for where it has none), and a
// run that cannot keep up still yields every 50 ms. A run starts 40 ms ahead: picture and sound
// both move earlier by it and stay in step, as it is no longer than the cushion the worklet
// queues before it plays (the sound may also come late, with the samples of the start held for
// it, which the pacer's watch on the queue makes up for).
constexpr PaceSettings kWebPace{.wait_ahead_ms = 4.0,
                                .resume_ahead_ms = 0,
                                .yield_every_ms = 50.0,
                                .start_ahead_ms = Pacer::kSoundQueueMs};
constexpr int kHiddenPollMs = 100;
constexpr std::size_t kPostSamples = 1024;  // posted at once when this many wait

struct FrameBuffer {
  std::uint8_t pixels[64000] = {};
  std::uint8_t dac[768] = {};
};
FrameBuffer frame_buffer;

class WebHost : public pc::Host {
 public:
  explicit WebHost(WebPicture picture)
      : picture_(picture), sound_(js_plays_sound() != 0), pacer_(kWebPace, emscripten_get_now()) {
    pending_.reserve(kPostSamples * 2);
  }

  void on_tick(pc::Time now) override {
    if (sound_ && pacer_.sound_check_due()) {
      const double queued_ms = js_audio_queue_ms();
      if (queued_ms >= 0) pacer_.sound_queued(queued_ms);  // else no new report, or no cushion yet
    }
    if (const Pace p = pacer_.pace(now, emscripten_get_now()); p.wait) {
      yield(now, static_cast<int>(p.ms));
    }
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
  // The yield point: back to the worker's event loop, until its next animation frame when `ms`
  // is short (or for `ms` where the worker has no animation frames), at once when it is 0.
  void yield(pc::Time now, int ms) {
    post_samples();
    js_wait(ms);
    if (js_page_hidden()) {
      while (js_page_hidden()) js_wait(kHiddenPollMs);
      pacer_.resume(now, emscripten_get_now());
    } else {
      pacer_.waited(emscripten_get_now());
    }
  }

  WebPicture picture_;
  bool sound_;
  Pacer pacer_;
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
