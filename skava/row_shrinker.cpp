#include "skava/row_shrinker.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace skava {

namespace {

// Fixed-point weights: down in 8 bits, so a sum down stays within 16 bits
// (255 * 2^8), across in 12 bits, so the final sum stays within 32 (2^16 * 2^12).
constexpr int DOWN_BITS = 8;
constexpr int ACROSS_BITS = 12;
constexpr int CHANNELS = 4;

}  // namespace

RowShrinker::Spans RowShrinker::spans(int source_length, int target_length, std::uint32_t one) {
    // Target index t covers source positions [t * S / T, (t + 1) * S / T);
    // measured in T-ths of a source pixel, that is [t * S, (t + 1) * S).
    const qint64 S = source_length, T = target_length;
    Spans result;
    result.spans.reserve(size_t(target_length));
    for (qint64 t = 0; t < T; ++t) {
        const qint64 begin = t * S, end = (t + 1) * S;
        // The weight covered up to position p, rounded, so that a span's
        // weights add up to ONE however they round one by one.
        const auto covered = [&](qint64 p) { return std::uint32_t(((p - begin) * one + S / 2) / S); };
        Span span;
        span.first = int(begin / T);
        span.count = int((end + T - 1) / T) - span.first;
        span.offset = int(result.weights.size());
        for (qint64 s = span.first; s < span.first + span.count; ++s) {
            const qint64 from = std::max(s * T, begin), to = std::min((s + 1) * T, end);
            result.weights.push_back(covered(to) - covered(from));
        }
        result.spans.push_back(span);
    }
    return result;
}

RowShrinker::RowShrinker(QSize source, QImage* target)
    : _source(source),
      _target(target),
      _columns(spans(source.width(), target->width(), 1u << ACROSS_BITS)),
      _rows(spans(source.height(), target->height(), 1u << DOWN_BITS)),
      _sum(size_t(source.width()) * CHANNELS),
      _next(_sum.size()) {}

void RowShrinker::add_weighted(std::vector<std::uint16_t>& sum, bool& started, const uchar* row,
                               std::uint16_t weight) const {
    // Not aliased: lets the compiler use vector instructions without a check.
    std::uint16_t* __restrict to = sum.data();
    const uchar* __restrict from = row;
    const size_t count = sum.size();
    if (!started) {
        for (size_t i = 0; i < count; ++i)
            to[i] = std::uint16_t(from[i] * weight);
        started = true;
        return;
    }
    for (size_t i = 0; i < count; ++i)
        to[i] = std::uint16_t(to[i] + from[i] * weight);
}

#if defined(__GNUC__)
// One pixel's four sums in one vector register.
using Pixel16 = std::uint16_t __attribute__((vector_size(8)));
using Pixel32 = std::uint32_t __attribute__((vector_size(16)));

void RowShrinker::write_target_row(const std::vector<std::uint16_t>& sum) {
    constexpr int BITS = DOWN_BITS + ACROSS_BITS;
    uchar* out = _target->scanLine(_next_target_row);
    const std::uint32_t* weights = _columns.weights.data();
    for (const Span& span : _columns.spans) {
        Pixel32 pixel = Pixel32{} + (std::uint32_t(1) << (BITS - 1));
        const std::uint16_t* in = sum.data() + size_t(span.first) * CHANNELS;
        for (int k = 0; k < span.count; ++k, in += CHANNELS) {
            Pixel16 source;
            std::memcpy(&source, in, sizeof source);
            pixel += __builtin_convertvector(source, Pixel32) * weights[span.offset + k];
        }
        pixel >>= BITS;
        for (int c = 0; c < CHANNELS; ++c)
            out[c] = uchar(pixel[c]);
        out += CHANNELS;
    }
}
#else
void RowShrinker::write_target_row(const std::vector<std::uint16_t>& sum) {
    constexpr int BITS = DOWN_BITS + ACROSS_BITS;
    constexpr std::uint32_t HALF = std::uint32_t(1) << (BITS - 1);
    uchar* out = _target->scanLine(_next_target_row);
    const std::uint32_t* weights = _columns.weights.data();
    for (const Span& span : _columns.spans) {
        std::uint32_t pixel[CHANNELS] = {HALF, HALF, HALF, HALF};
        const std::uint16_t* in = sum.data() + size_t(span.first) * CHANNELS;
        for (int k = 0; k < span.count; ++k, in += CHANNELS)
            for (int c = 0; c < CHANNELS; ++c)
                pixel[c] += in[c] * weights[span.offset + k];
        for (int c = 0; c < CHANNELS; ++c)
            out[c] = uchar(pixel[c] >> BITS);
        out += CHANNELS;
    }
}
#endif

void RowShrinker::add_row(const uchar* row) {
    if (done())
        return;
    const int source_row = _source_row++;
    const Span& span = _rows.spans[size_t(_next_target_row)];
    add_weighted(_sum, _sum_started, row, std::uint16_t(_rows.weights[size_t(span.offset + source_row - span.first)]));
    // The boundary to the next target row may run through this source row.
    if (_next_target_row + 1 < _target->height()) {
        const Span& next = _rows.spans[size_t(_next_target_row + 1)];
        if (source_row >= next.first)
            add_weighted(_next, _next_started, row,
                         std::uint16_t(_rows.weights[size_t(next.offset + source_row - next.first)]));
    }
    if (source_row == span.first + span.count - 1) {
        write_target_row(_sum);
        std::swap(_sum, _next);
        _sum_started = std::exchange(_next_started, false);
        ++_next_target_row;
    }
}

}  // namespace skava
