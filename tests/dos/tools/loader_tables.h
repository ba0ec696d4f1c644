// The loader's start-up tables as the DOSBox test compares them between the DOS build and the
// native one: the angle table (361 sine and cosine pairs of little-endian doubles), then the
// eleven ball sprites, as the loader's start-up makes them (build_start_tables).
#pragma once

#include <cstdint>

#include "loader/figure.h"

struct LoaderTableBlock {
  const void* bytes;
  std::uint16_t length;
};

inline LoaderTableBlock loader_table_blocks(int i) {
  if (i == 0) return {figure_rotation.AngleTable, sizeof figure_rotation.AngleTable};
  return {ball_sprite_store.BallSprites, sizeof ball_sprite_store.BallSprites};
}
inline constexpr int kLoaderTableBlocks = 2;
