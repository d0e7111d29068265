#include "bench/photo_fixture.h"

#include <QPainter>

#include <algorithm>

namespace bench {

namespace {

// Deterministic pseudo-random numbers (splitmix64): the same fixtures on
// every machine, and one call yields noise for several channels.
class NoiseSource {
public:
    explicit NoiseSource(std::uint64_t seed) : _state(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t _state;
};

// Random colours at a fraction of the picture's size, smoothly enlarged to
// full size: soft blotches the size of `cell` pixels, like out-of-focus detail.
QImage make_blotches(QSize size, int cell, NoiseSource& noise) {
    QImage small(std::max(size.width() / cell, 2), std::max(size.height() / cell, 2),
                 QImage::Format_RGB32);
    for (int y = 0; y < small.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(small.scanLine(y));
        for (int x = 0; x < small.width(); ++x)
            line[x] = QRgb(noise.next()) | 0xFF000000u;
    }
    return small.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

int clamp_byte(int value) {
    return std::clamp(value, 0, 255);
}

// A photo-like opaque picture: smooth colour gradients and soft-edged shapes,
// overlaid with texture at two scales and per-pixel sensor-like noise, so
// that encoders and decoders do the work a real photo asks of them.
QImage make_photo(QSize size, std::uint64_t seed) {
    QImage image(size, QImage::Format_RGB32);
    const int width = size.width();
    const int height = size.height();
    NoiseSource noise(seed);

    // Gradients: red and blue across, green and more blue downwards.
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const int green = 30 + 180 * y / height;
        const int blue_shift = 60 * y / height;
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(40 + 170 * x / width, green, 200 - 120 * x / width + blue_shift);
    }

    // Shapes with anti-aliased edges and translucent fills, in proportion to
    // the picture.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 24; ++i) {
        const std::uint64_t bits = noise.next();
        const int x = int(bits % unsigned(width));
        const int y = int((bits >> 20) % unsigned(height));
        const int extent = width / 20 + int((bits >> 40) % unsigned(width / 6));
        const QColor fill(int((bits >> 8) & 255), int((bits >> 24) & 255), int((bits >> 48) & 255), 160);
        painter.setPen(QPen(QColor(20, 20, 20, 200), width / 800.0 + 1));
        painter.setBrush(fill);
        if (i % 3 == 0)
            painter.drawRect(x, y, extent, extent * 2 / 3);
        else
            painter.drawEllipse(QPoint(x, y), extent / 2, extent / 3);
    }
    painter.end();

    // Texture and noise over everything. Each channel moves by up to +-24
    // from coarse blotches, +-16 from fine ones and +-8 of noise, the noise
    // mostly shared by the three channels as a sensor's is.
    const QImage coarse = make_blotches(size, 40, noise);
    const QImage fine = make_blotches(size, 4, noise);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const auto* coarse_line = reinterpret_cast<const QRgb*>(coarse.constScanLine(y));
        const auto* fine_line = reinterpret_cast<const QRgb*>(fine.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::uint64_t bits = noise.next();
            const int luma_noise = int(bits & 15) - 8;
            const auto channel = [&](int base, int coarse_value, int fine_value, int shift) {
                const int colour_noise = int((bits >> shift) & 3) - 2;
                return clamp_byte(base + (coarse_value - 128) * 24 / 128 + (fine_value - 128) * 16 / 128 +
                                  luma_noise + colour_noise);
            };
            const QRgb c = coarse_line[x];
            const QRgb f = fine_line[x];
            line[x] = qRgb(channel(qRed(line[x]), qRed(c), qRed(f), 8),
                           channel(qGreen(line[x]), qGreen(c), qGreen(f), 16),
                           channel(qBlue(line[x]), qBlue(c), qBlue(f), 24));
        }
    }
    return image;
}

}  // namespace bench
