#pragma once
// Photo-like fixtures for the benchmarks: the same pictures on every machine,
// which encoders and decoders find as much work as real photos.

#include <QImage>
#include <QSize>

#include <cstdint>

namespace bench {

// A value clamped to 0..255.
int clamp_byte(int value);

// A photo-like opaque picture: smooth colour gradients and soft-edged shapes,
// overlaid with texture at two scales and per-pixel sensor-like noise. The
// same seed gives the same picture.
QImage make_photo(QSize size, std::uint64_t seed);

}  // namespace bench
