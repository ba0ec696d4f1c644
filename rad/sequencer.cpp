// The tick sequencer: one call per timer interrupt counts down the current line or plays the
// next one straight from the module's bytes (rad/module.h's pattern walk), then applies the
// slides of all nine channels.
#include <algorithm>

#include "rad/player.h"

namespace {

// The read position of the pattern at an order entry: pattern numbers above 31, and an entry
// outside the module, play as a pattern without stored lines.
std::uint16_t pattern_start(int entry) {
  return module_pattern_offset(rad_player.module, rad_player.index, entry);
}

// After a break to line T: the first stored line numbered T or more of the new pattern.
void seek_line(std::uint8_t target) {
  RadPlayer& p = rad_player;
  PatternWalk walk = pattern_walk(p.module, p.read_position);
  p.read_position = kNoLine;
  while (pattern_next_line(walk)) {
    if (walk.line >= target) {
      p.read_position = walk.line_at;
      return;
    }
  }
}

void pattern_break(std::uint8_t target) {
  RadPlayer& p = rad_player;
  p.countdown = p.speed;  // the line with the break lasts one tick longer
  p.line = target;
  rad_next_pattern();
  seek_line(target);
}

// Plays the stored line at the read position if it is the current line; false when an event
// broke to another pattern. A line that runs past the module's end, or one numbered above 63,
// ends the pattern there.
bool play_line() {
  RadPlayer& p = rad_player;
  PatternWalk walk = pattern_walk(p.module, p.read_position);
  if (!pattern_next_line(walk)) {
    p.read_position = kNoLine;
    return true;
  }
  if (walk.line != p.line) return true;
  PatternEvent event;
  while (pattern_next_event(walk, event)) {
    // Channels above 8 have no voice: their events are passed over.
    const std::uint8_t channel = event.channel & 0x7F;
    if (channel <= 8) {
      const std::uint8_t target =
          rad_channel_event(channel, event.note, event.effect, event.parameter);
      if (target != kNoBreak) {
        pattern_break(target);
        return false;
      }
    }
  }
  p.read_position = walk.end == PatternEnd::none ? walk.at : kNoLine;
  return true;
}

// S(P): below 50 softer by P per tick, from 50 louder by P - 50; in 8 bits, so parameters
// above 99 give what the byte arithmetic gives.
std::int8_t volume_slide_of(std::uint8_t parameter) {
  return static_cast<std::int8_t>(parameter < 50 ? parameter
                                                 : static_cast<std::uint8_t>(50 - parameter));
}

// Pitch arithmetic on LinearPitch values read from the shadows, taken as signed 16-bit so that
// a step below 0 stays below 0 (opl_set_pitch holds it at 0) and compares below any target.
std::int32_t signed_pitch(LinearPitch pitch) { return static_cast<std::int16_t>(pitch); }

}  // namespace

void rad_tick() {
  RadPlayer& p = rad_player;
  if (!p.playing) return;
  if (p.countdown != 0) {
    --p.countdown;
    rad_update_effects();
    return;
  }
  // A new line: the slides last only for the line that set them.
  for (ChannelEffects& e : p.effects) {
    e.pitch_slide = 0;
    e.volume_slide = 0;
    e.tone_slide_active = 0;
  }
  if (play_line()) {
    p.countdown = static_cast<std::uint8_t>(p.speed - 1);  // speed 0: 256 ticks
    if (++p.line == kRadLines) {
      p.line = 0;
      rad_next_pattern();
    }
  }
  rad_update_effects();
}

std::uint8_t rad_channel_event(std::uint8_t channel, std::uint8_t note_byte,
                               std::uint8_t effect_byte, std::uint8_t parameter) {
  RadPlayer& p = rad_player;
  ChannelEffects& e = p.effects[channel];
  const std::uint8_t effect = effect_byte & 0x0F;
  const std::uint8_t note = note_byte & 0x0F;
  const std::uint8_t octave = (note_byte >> 4) & 7;
  const bool playable = note >= 1 && note <= 12;

  if (note_byte != 0) {
    if (effect == 3) {
      // Tone slide towards the note: the note itself never starts.
      if (!playable) return kNoBreak;
      e.tone_slide_target = static_cast<LinearPitch>(octave * kPitchStepsPerBlock +
                                                     NoteFNumbers[note - 1] - kPitchLowestF);
      e.tone_slide_active = 1;
      if (parameter != 0) e.tone_slide_speed = parameter;
      return kNoBreak;
    }
    opl_key_off(channel);
    const std::uint8_t instrument = (note_byte >> 7) << 4 | effect_byte >> 4;
    if (instrument != 0) opl_load_instrument(channel, instrument);
    // Key off (15) leaves the channel silent; so do 13, 14 and a note field of 0, which have
    // no F-number.
    if (playable) {
      opl_refresh_volume(channel);
      opl_start_note(channel, note, octave);
    }
  }

  switch (effect) {
    case 1:  // pitch slide up
      e.pitch_slide = static_cast<std::int8_t>(parameter);
      break;
    case 2:  // pitch slide down
      e.pitch_slide = static_cast<std::int8_t>(static_cast<std::uint8_t>(-parameter));
      break;
    case 3:  // tone slide continued (no note)
      if (parameter != 0) e.tone_slide_speed = parameter;
      e.tone_slide_active = 1;
      break;
    case 5:  // tone slide continued with a volume slide
      e.volume_slide = volume_slide_of(parameter);
      e.tone_slide_active = 1;
      break;
    case 10:  // volume slide
      e.volume_slide = volume_slide_of(parameter);
      break;
    case 12:  // set volume
      opl_set_volume(channel, parameter);
      break;
    case 13:  // pattern break
      if (parameter < kRadLines) return parameter;
      break;
    case 15:  // set speed
      p.speed = parameter;
      break;
    default:  // 0, 4, 6-9, 11, 14: stored, no action
      break;
  }
  return kNoBreak;
}

void rad_update_effects() {
  RadPlayer& p = rad_player;
  for (std::uint8_t c = 0; c < 9; ++c) {
    ChannelEffects& e = p.effects[c];
    if (e.pitch_slide != 0) {
      opl_set_pitch(c, static_cast<LinearPitch>(signed_pitch(opl_get_pitch(c)) + e.pitch_slide));
    }
    if (e.volume_slide != 0) {
      const int v = 63 - (p.shadow.level[c] & 0x3F) - e.volume_slide;
      opl_set_volume(c, static_cast<std::uint8_t>(std::clamp(v, 0, 63)));
    }
    if (e.tone_slide_active) {
      const std::int32_t pitch = signed_pitch(opl_get_pitch(c));
      const std::int32_t step = static_cast<std::int8_t>(e.tone_slide_speed);
      const std::int32_t target = e.tone_slide_target;
      // The last step lands exactly on the target, also when it would pass it.
      std::int32_t next = pitch > target ? pitch - step : pitch + step;
      if (pitch == target || (pitch > target && next <= target) ||
          (pitch < target && next >= target)) {
        next = target;
        e.tone_slide_active = 0;
      }
      opl_set_pitch(c, static_cast<LinearPitch>(next));
    }
  }
}

void rad_next_pattern() {
  RadPlayer& p = rad_player;
  ++p.pattern_changes;
  const std::uint16_t length = p.index.order_length;
  std::uint16_t position = p.order_position + 1;
  if (position >= length) position = 0;
  int entry = module_order_entry(p.module, p.index, position);
  // Follow jump markers. A target at or past the order length wraps to 0 like the step past
  // the last entry does; a chain longer than the order list has revisited a position and would
  // never end, so it stops at entry 0, taken as a pattern number.
  for (std::uint16_t jumps = 0; entry >= 0 && (entry & kRadJumpMarker); ++jumps) {
    if (jumps >= length) {
      position = 0;
      entry = module_order_entry(p.module, p.index, 0);
      break;
    }
    position = entry & 0x7F;
    if (position >= length) position = 0;
    entry = module_order_entry(p.module, p.index, position);
  }
  p.order_position = position;
  p.read_position = pattern_start(entry);
}
