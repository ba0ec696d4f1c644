// The loader's start-up tables as the DOSBox test compares them between the DOS build and the
// native one: the angle table (361 sine and cosine pairs of little-endian doubles), then the
// eleven ball sprites, made by the loader's own procedures with the loader's constants.
#pragma once

#include <cstdint>

#include "loader/figure.h"

inline void build_loader_tables() {
  build_angle_tables();
  for (std::int16_t size = 1; size <= kSpriteCount; ++size) {
    build_ball_sprite(3.7253524, 2.34126354, 20, size);
  }
}

struct LoaderTableBlock {
  const void* bytes;
  std::uint16_t length;
};

inline LoaderTableBlock loader_table_blocks(int i) {
  if (i == 0) return {figure_rotation.AngleTable, sizeof figure_rotation.AngleTable};
  return {ball_sprite_store.BallSprites, sizeof ball_sprite_store.BallSprites};
}
inline constexpr int kLoaderTableBlocks = 2;
