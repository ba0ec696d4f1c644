// The window host. The program runs inside pc::run on its own thread; this thread runs SDL:
// the window, the keyboard and the picture. The program thread paces emulated time to the wall
// clock (sleeping in on_tick when it runs ahead), queues the sound chip's samples to SDL audio
// and hands each scanned-out frame over through a triple buffer (host/frame_mailbox.h).
#include "host/sdl/window_host.h"

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/dac_level.h"
#include "host/frame_mailbox.h"
#include "host/pacer.h"
#include "host/sdl/keyboard.h"
#include "host/sdl/layout.h"
#include "host/sdl/scaler.h"
#include "host/signals.h"
#include "host/sound_device.h"
#include "host/sound_pacing.h"
#include "host/text_ansi.h"
#include "pc/pc.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

// Pacing to the wall clock: the program thread sleeps once it is 2 ms ahead, until it is only
// 0.5 ms ahead, so that a sleep that ends late does not leave it behind.
constexpr PaceSettings kWindowPace{.wait_ahead_ms = 2.0, .resume_ahead_ms = 0.5};

double clock_ms() {
  return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// --- Figures for measuring the host, printed when BBSADS_HOST_STATS is set.

struct Stats {
  bool enabled = false;
  std::uint64_t refreshes = 0;
  std::uint64_t page_changes = 0;  // refreshes whose picture differs from the one before
  std::uint64_t frames_shown = 0;
  std::uint64_t underruns = 0;
  std::uint32_t queue_min = UINT32_MAX, queue_max = 0;  // samples queued, after the first second
  std::uint8_t last_pixels[64000] = {};
};

// --- The PC's side: runs on the program thread. ---------------------------------------------

class WindowHost : public pc::Host {
 public:
  WindowHost(FrameMailbox& mailbox, SoundDevice& audio, Uint32 frame_event, Stats& stats)
      : mailbox_(mailbox), audio_(audio), frame_event_(frame_event), stats_(stats) {}

  void start_clock() { pacer_ = Pacer(kWindowPace, clock_ms()); }
  const Pacer& pacer() const { return pacer_; }

  void on_tick(pc::Time now) override {
    take_signals();
    if (const std::optional<std::uint32_t> queued = keep_sound_queue(audio_, pacer_)) {
      if (*queued == 0) ++stats_.underruns;  // the host fell behind
      if (stats_.enabled && now > pc::kClockHz) {
        stats_.queue_min = std::min(stats_.queue_min, *queued);
        stats_.queue_max = std::max(stats_.queue_max, *queued);
      }
    }
    if (const Pace p = pacer_.pace(now, clock_ms()); p.wait) {
      std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(p.ms));
      pacer_.waited(clock_ms());
    }
  }

  void on_frame(const pc::Frame& frame) override {
    FrameSlot& slot = mailbox_.back();
    slot.graphics = frame.pixels != nullptr;
    if (slot.graphics) std::memcpy(slot.pixels, frame.pixels, sizeof slot.pixels);
    std::memcpy(slot.dac, frame.dac, sizeof slot.dac);
    if (stats_.enabled) {
      ++stats_.refreshes;
      if (slot.graphics && std::memcmp(stats_.last_pixels, slot.pixels, 64000) != 0) {
        ++stats_.page_changes;
        std::memcpy(stats_.last_pixels, slot.pixels, 64000);
      }
    }
    if (mailbox_.publish()) {
      SDL_Event e{};
      e.type = frame_event_;
      SDL_PushEvent(&e);
    }
  }

  void on_opl_samples(const std::int16_t* samples, std::size_t count) override {
    audio_.add(samples, count);
  }

  bool wants_samples() const override { return audio_.is_open(); }
  std::uint32_t live_sample_block() const override { return 50; }  // about a millisecond

  void on_message(std::string_view text) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  }

 private:
  // The first press of Ctrl-C is a keystroke, so the program ends its own way; a second press,
  // or any other of the signals, ends it at once through the exit chain, with the shell's code
  // for the signal. The halt is asked for once: the exit chain runs on ticks too, and a second
  // halt would cut its procedures short.
  void take_signals() {
    if (halt_requested_) return;
    const int other = SignalWatch::other_than_interrupt();
    const int presses = SignalWatch::interrupt_presses();
    if (other != 0 || presses >= 2) {
      halt_requested_ = true;
      pc::request_halt(exit_code_of_signal(other != 0 ? other : SIGINT));
    } else if (presses == 1 && !ctrl_c_pushed_) {
      ctrl_c_pushed_ = true;
      pc::push_key(0x2E, 0x03);
    }
  }

  FrameMailbox& mailbox_;
  SoundDevice& audio_;
  Uint32 frame_event_;
  Stats& stats_;
  Pacer pacer_{kWindowPace, clock_ms()};
  bool ctrl_c_pushed_ = false;
  bool halt_requested_ = false;
};

// --- The window's side: runs on the main thread. --------------------------------------------

// What the window shows. With a graphics processor (a renderer), the 320x200 picture is one
// texture and the GPU scales it, the sharp filter through a whole-multiple render target.
// Without one, the CPU scales the picture straight into the window's own pixels.
class Picture {
 public:
  Picture(SDL_Window* window, SDL_Renderer* renderer, Filter filter)
      : window_(window), renderer_(renderer), filter_(filter) {
    if (renderer_ == nullptr) return;
    source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                kPictureWidth, kPictureHeight);
    if (filter_ == Filter::sharp && !SDL_RenderTargetSupported(renderer_)) filter_ = Filter::linear;
    if (source_ != nullptr) {
      SDL_SetTextureScaleMode(
          source_, filter_ == Filter::linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    }
  }
  ~Picture() {
    if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
    if (source_ != nullptr) SDL_DestroyTexture(source_);
    if (staging_ != nullptr) SDL_FreeSurface(staging_);
  }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  bool ok() const { return renderer_ == nullptr || source_ != nullptr; }

  // Takes the frame's pixels and its DAC; the frame may be reused once this returns.
  void load(const FrameSlot& frame) {
    graphics_ = frame.graphics;
    if (!graphics_) return;  // text mode shows black: the programs spend well under a second in it
    for (int i = 0; i < 256; ++i) {
      const auto widen = [](std::uint8_t v) -> Uint32 { return widen_dac_level(v); };
      palette_[i] = 0xFF000000u | widen(frame.dac[3 * i]) << 16 | widen(frame.dac[3 * i + 1]) << 8 |
                    widen(frame.dac[3 * i + 2]);
    }
    if (renderer_ == nullptr) {
      std::memcpy(pixels_, frame.pixels, sizeof pixels_);
      return;
    }
    void* texels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(source_, nullptr, &texels, &pitch) != 0) return;
    for (int y = 0; y < kPictureHeight; ++y) {
      Uint32* row = reinterpret_cast<Uint32*>(static_cast<std::uint8_t*>(texels) + y * pitch);
      const std::uint8_t* indices = frame.pixels + y * kPictureWidth;
      for (int x = 0; x < kPictureWidth; ++x) row[x] = palette_[indices[x]];
    }
    SDL_UnlockTexture(source_);
  }

  void draw() {
    if (renderer_ != nullptr) {
      draw_on_gpu();
    } else {
      draw_on_cpu();
    }
  }

 private:
  void draw_on_gpu() {
    int output_w = 0, output_h = 0;
    SDL_GetRendererOutputSize(renderer_, &output_w, &output_h);  // pixels, also on high DPI
    const Rect r = picture_rect(output_w, output_h);
    const SDL_Rect dst{r.x, r.y, r.w, r.h};
    SDL_Texture* shown = nullptr;
    if (graphics_ && r.w > 0 && r.h > 0) {
      shown = filter_ == Filter::sharp ? prescale(sharp_prescale(r)) : source_;
    }
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (shown != nullptr) SDL_RenderCopy(renderer_, shown, nullptr, &dst);
    SDL_RenderPresent(renderer_);
  }

  // The sharp filter's first step on the GPU: whole-pixel magnification into a target texture,
  // which the final copy scales linearly to the picture's rectangle.
  SDL_Texture* prescale(Prescale p) {
    if (prescaled_ == nullptr || !(p == prescale_)) {
      if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
      prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                     kPictureWidth * p.x, kPictureHeight * p.y);
      prescale_ = p;
      if (prescaled_ == nullptr) return nullptr;
      SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear);
    }
    if (SDL_SetRenderTarget(renderer_, prescaled_) != 0) return nullptr;
    SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
    return prescaled_;
  }

  // The window surface holds colours as 0x..RRGGBB words (the usual case): the scaler writes
  // into it. Otherwise it writes into a staging surface that SDL converts from.
  static bool takes_our_words(const SDL_Surface* s) {
    const SDL_PixelFormat* f = s->format;
    return f->BytesPerPixel == 4 && f->Rmask == 0xFF0000u && f->Gmask == 0x00FF00u &&
           f->Bmask == 0x0000FFu;
  }

  void draw_on_cpu() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after a resize
    if (surface == nullptr) return;
    const Rect r = picture_rect(surface->w, surface->h);
    const bool direct = takes_our_words(surface);
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    // The bars around the picture, or all of it in text mode.
    const SDL_Rect bars[4] = {{0, 0, surface->w, r.y},
                              {0, r.y + r.h, surface->w, surface->h - r.y - r.h},
                              {0, r.y, r.x, r.h},
                              {r.x + r.w, r.y, surface->w - r.x - r.w, r.h}};
    const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
    if (!graphics_ || r.w <= 0 || r.h <= 0) {
      SDL_FillRect(surface, nullptr, black);
    } else {
      for (const SDL_Rect& bar : bars) {
        if (bar.w > 0 && bar.h > 0) SDL_FillRect(surface, &bar, black);
      }
      scaler_.configure(r.w, r.h, filter_);
      if (direct) {
        auto* origin = static_cast<std::uint8_t*>(surface->pixels) + r.y * surface->pitch + r.x * 4;
        scaler_.scale(pixels_, palette_, reinterpret_cast<std::uint32_t*>(origin),
                      surface->pitch / 4);
      } else {
        if (staging_ == nullptr || staging_->w != r.w || staging_->h != r.h) {
          if (staging_ != nullptr) SDL_FreeSurface(staging_);
          staging_ = SDL_CreateRGBSurfaceWithFormat(0, r.w, r.h, 32, SDL_PIXELFORMAT_ARGB8888);
        }
        if (staging_ != nullptr) {
          scaler_.scale(pixels_, palette_, static_cast<std::uint32_t*>(staging_->pixels),
                        staging_->pitch / 4);
          if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
          SDL_Rect dst{r.x, r.y, r.w, r.h};
          SDL_BlitSurface(staging_, nullptr, surface, &dst);
          SDL_UpdateWindowSurface(window_);
          return;
        }
      }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window_);
  }

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  Filter filter_;
  bool graphics_ = false;
  Uint32 palette_[256] = {};
  // GPU scaling.
  SDL_Texture* source_ = nullptr;
  SDL_Texture* prescaled_ = nullptr;
  Prescale prescale_;
  // CPU scaling.
  std::uint8_t pixels_[64000] = {};
  Scaler scaler_;
  SDL_Surface* staging_ = nullptr;
};

// Whether the renderer's OpenGL draws on the CPU (Mesa's llvmpipe and the like, as under a
// virtual X server).
bool renderer_is_software_gl(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr) return false;
  if (std::strncmp(info.name, "opengl", 6) != 0) return false;
  if (SDL_GL_GetCurrentContext() == nullptr) return false;
  using GetString = const unsigned char* (*)(unsigned);
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) return false;
  const unsigned char* name = get_string(0x1F01);  // GL_RENDERER
  if (name == nullptr) return false;
  const char* text = reinterpret_cast<const char*>(name);
  for (const char* soft :
       {"llvmpipe", "softpipe", "Software Rasterizer", "SwiftShader", "swrast"}) {
    if (std::strstr(text, soft) != nullptr) return true;
  }
  return false;
}

struct SdlSession {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  ~SdlSession() {
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_Quit();
  }
};

void toggle_fullscreen(SDL_Window* window) {
  const bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the program with its window open; false when no window could be opened.
bool run_in_window(const pc::Program& program, const Options& options, int& exit_code) {
  // Our own handlers turn Ctrl-C into a keystroke; SDL's would turn it into a quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
  SdlSession sdl;
  // Without a display SDL falls back on its offscreen driver, which shows nothing: that counts
  // as no display unless the user asked for a driver by name.
  const char* asked_driver = std::getenv("SDL_VIDEODRIVER");
  [[maybe_unused]] const bool no_display = asked_driver == nullptr &&
                                           std::getenv("DISPLAY") == nullptr &&
                                           std::getenv("WAYLAND_DISPLAY") == nullptr;
#ifdef __linux__
  if (no_display) {
    std::fprintf(stderr, "%s: no display to open a window on; try --headless\n", program.name);
    return false;
  }
#endif
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "%s: cannot open a window (%s); try --headless\n", program.name,
                 SDL_GetError());
    return false;
  }
  if (asked_driver == nullptr && std::strcmp(SDL_GetCurrentVideoDriver(), "offscreen") == 0) {
    std::fprintf(stderr, "%s: no display to open a window on; try --headless\n", program.name);
    return false;
  }
  int scale = options.scale;
  if (scale <= 0) {
    SDL_Rect usable{};
    scale =
        SDL_GetDisplayUsableBounds(0, &usable) == 0 ? default_window_scale(usable.w, usable.h) : 3;
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  sdl.window = SDL_CreateWindow(program.name, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                320 * scale, 240 * scale, flags);
  if (sdl.window == nullptr) {
    std::fprintf(stderr, "%s: cannot open a window (%s); try --headless\n", program.name,
                 SDL_GetError());
    return false;
  }
  // A graphics processor scales the picture; an OpenGL that draws on the CPU costs more than
  // scaling it ourselves, so it is given up for the window's own pixels.
  sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_ACCELERATED);
  if (sdl.renderer != nullptr && renderer_is_software_gl(sdl.renderer)) {
    SDL_DestroyRenderer(sdl.renderer);
    sdl.renderer = nullptr;
  }
  if (sdl.renderer == nullptr) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetWindowMinimumSize(sdl.window, 160, 120);
  if (options.fullscreen) SDL_ShowCursor(SDL_DISABLE);
  SDL_StopTextInput();  // keys are read by position; no input method is wanted
  Picture picture(sdl.window, sdl.renderer, options.filter);
  if (!picture.ok()) {
    std::fprintf(stderr, "%s: cannot draw in the window (%s); try --headless\n", program.name,
                 SDL_GetError());
    return false;
  }
  picture.draw();

  SoundDevice audio;
  if (!options.nosound) {
    std::string error;
    if (!audio.open(options.volume, error)) {
      std::fprintf(stderr, "%s: no sound device (%s); running silently\n", program.name,
                   error.c_str());
    }
  }

  const Uint32 frame_event = SDL_RegisterEvents(1);
  auto mailbox = std::make_unique<FrameMailbox>();
  auto stats = std::make_unique<Stats>();
  stats->enabled = std::getenv("BBSADS_HOST_STATS") != nullptr;
  WindowHost host(*mailbox, audio, frame_event, *stats);
  std::atomic<bool> finished{false};
  const auto wall_start = Clock::now();
  const double cpu_start = cpu_seconds();
  {
    std::thread worker([&] {
      host.start_clock();
      exit_code = pc::run(program, host, options.pc);
      if (audio.is_open()) audio.flush();
      finished = true;
      SDL_Event e{};
      e.type = frame_event;
      SDL_PushEvent(&e);
    });
    while (!finished) {
      SDL_Event e;
      bool redraw = false;
      // The timeout only guards against a lost wake-up; frames and input end the wait.
      if (SDL_WaitEventTimeout(&e, 100)) {
        do {
          switch (e.type) {
            case SDL_QUIT:
              pc::push_key(0x01, 0x1B);  // closing the window is a press of Esc
              break;
            case SDL_KEYDOWN: {
              const SDL_Keysym& k = e.key.keysym;
              const bool enter =
                  k.scancode == SDL_SCANCODE_RETURN || k.scancode == SDL_SCANCODE_KP_ENTER;
              if (enter && (k.mod & KMOD_ALT)) {
                if (!e.key.repeat) toggle_fullscreen(sdl.window);
              } else if (const std::uint16_t key = pc_keystroke(k.scancode, k.mod)) {
                pc::push_key(static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key));
              }
              break;
            }
            case SDL_WINDOWEVENT:
              if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                  e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                redraw = true;
              }
              break;
            default:
              break;
          }
        } while (SDL_PollEvent(&e));
      }
      if (const FrameSlot* frame = mailbox->take()) {
        picture.load(*frame);
        redraw = true;
        ++stats->frames_shown;
      }
      if (redraw && !finished) picture.draw();
    }
    worker.join();
  }
  const double wall_seconds = std::chrono::duration<double>(Clock::now() - wall_start).count();
  const double cpu_used = cpu_seconds() - cpu_start;
  if (audio.is_open()) audio.drain();

  if (stats->enabled) {
    const double emulated = pc::time_to_seconds(pc::now());
    std::fprintf(stderr,
                 "%s: %.2f s emulated in %.2f s; CPU %.1f%% of one core; %.3f refreshes and "
                 "%.2f new pictures per emulated second; %llu frames shown; %llu sleeps, "
                 "%llu pacing restarts, %llu sound underruns\n",
                 program.name, emulated, wall_seconds, 100.0 * cpu_used / wall_seconds,
                 stats->refreshes / emulated, stats->page_changes / emulated,
                 static_cast<unsigned long long>(stats->frames_shown),
                 static_cast<unsigned long long>(host.pacer().waits()),
                 static_cast<unsigned long long>(host.pacer().restarts()),
                 static_cast<unsigned long long>(stats->underruns));
    if (audio.is_open() && stats->queue_max > 0) {
      std::fprintf(stderr, "%s: sound queue %.1f to %.1f ms, %llu pacing corrections\n",
                   program.name, stats->queue_min * 1000.0 / pc::kOplSampleHz,
                   stats->queue_max * 1000.0 / pc::kOplSampleHz,
                   static_cast<unsigned long long>(host.pacer().corrections()));
    }
  }
  return true;
}

}  // namespace

int run_window(const pc::Program& program, const Options& options) {
  // Installed first: a Ctrl-C while the window opens still reaches the program's first tick; and
  // kept while the closing text is printed, so that a closed pipe is an error of its own.
  const SignalWatch signals;
  int exit_code = 0;
  if (!run_in_window(program, options, exit_code)) return 2;
  // A program that a press of Ctrl-C ended its own way ends with the code of the signal too.
  if (SignalWatch::other_than_interrupt() == 0 && SignalWatch::interrupt_presses() > 0)
    exit_code = exit_code_of_signal(SIGINT);
  // The window is closed: the closing text goes where the user started the program.
  if (!options.quiet) {
    if (const std::string error = print_final_text_screen(stdout); !error.empty()) {
      std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
      if (exit_code == 0) exit_code = 1;
    }
  }
  return exit_code;
}

}  // namespace host
