#pragma once
// Shrinking a picture while it is being decoded. A decoder hands over its
// rows top to bottom and the shrinker writes each target row as soon as the
// source rows it covers are in, so the larger picture is never held whole.
//
// Each target pixel is the mean of the source area it covers, every source
// pixel weighted by the part of it inside that area: the same area averaging
// Qt's smooth scaling does when it shrinks.

#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

namespace skava {

class RowShrinker {
public:
    // `target` is an allocated 32-bit image no larger than `source` either
    // way; all four bytes of a pixel are averaged alike.
    RowShrinker(QSize source, QImage* target);

    // The next source row: source.width() pixels of four bytes.
    void add_row(const uchar* row);

    // Whether every target row has been written.
    bool done() const { return _next_target_row >= _target->height(); }

private:
    // How one target column or row draws on the source: the source indices
    // first .. first + count - 1, with the weights at weights[offset ...],
    // which add up to exactly ONE.
    struct Span {
        int first = 0;
        int count = 0;
        int offset = 0;
    };
    struct Spans {
        std::vector<Span> spans;
        std::vector<std::uint32_t> weights;
    };
    static Spans spans(int source_length, int target_length, std::uint32_t one);

    void add_weighted(std::vector<std::uint16_t>& sum, bool& started, const uchar* row, std::uint16_t weight) const;
    void write_target_row(const std::vector<std::uint16_t>& sum);

    QSize _source;
    QImage* _target;
    Spans _columns;
    Spans _rows;
    // Source rows are first added down, at full width, into the target row
    // they fall in (and the one after, for a row the boundary runs through);
    // a finished row is then shrunk across. Four sums per source pixel, in
    // 16 bits (weights down are 8-bit), which halves the work of the part
    // that sees every source pixel.
    std::vector<std::uint16_t> _sum;
    std::vector<std::uint16_t> _next;
    bool _sum_started = false;
    bool _next_started = false;
    int _source_row = 0;
    int _next_target_row = 0;
};

}  // namespace skava
