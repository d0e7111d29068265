/*
 * Holds the justified grid's arithmetic, kept apart from any widget: per-file aspect ratios, a
 * balanced split into rows, the automatic column count, cell rectangles and the initial window
 * size. At a given width, a row's natural height is that width divided by the sum of its aspect
 * ratios. This gives all cells in a row one height and lets them fill the width. layout_cells then
 * scales every row by one common factor, so the rows and gaps fill the window height.
 */
#include "skava/grid_layout.h"

#include "skava/button_bar.h"
#include "skava/image_decode.h"
#include "skava/utils.h"

#include <cmath>
#include <limits>

namespace skava {

namespace {

double row_aspect_sum(const std::vector<int>& row, const std::vector<double>& aspects) {
    double sum = 0.0;
    // Positions index into aspects, so every entry of a row must be smaller than aspects.size().
    for (int position : row)
        sum += aspects[size_t(position)];
    return sum;
}

// Height a row needs at the given width, per its aspect sum (bounded below).
double natural_height(const std::vector<int>& row, const std::vector<double>& aspects, double width) {
    // The 0.1 floor keeps a row of near-zero aspects from an enormous height.
    return width / std::max(row_aspect_sum(row, aspects), 0.1);
}

// Ceiling division for positive operands; for example, ceil_div(7, 3) = 3.
int ceil_div(int a, int b) { return (a + b - 1) / b; }

}  // namespace

double _get_aspect(const QString& path) {
    if (!is_image(path))
        return 16.0 / 9.0;
    const QSize size = read_image_size(path);
    if (!size.isValid() || size.width() <= 0)
        return 1.0;
    // The height is floored at 1 so a zero height cannot divide by zero.
    return double(size.width()) / std::max(size.height(), 1);
}

// Example: 7 aspects with max_cols 3 give row_count 3, base 2 and extra 1, so the rows are
// [0,1,2], [3,4], [5,6].
GridRows _compute_rows(const std::vector<double>& aspects, int max_cols) {
    const int n = int(aspects.size());
    if (n == 0)
        return {};
    // Clamped to at least 1, so ceil_div never divides by zero.
    max_cols = std::max(1, max_cols);
    const int row_count = ceil_div(n, max_cols);
    const int base = n / row_count, extra = n % row_count;
    GridRows rows;
    int next = 0;
    for (int r = 0; r < row_count; ++r) {
        std::vector<int> row;
        for (int k = 0; k < base + (r < extra ? 1 : 0); ++k)
            row.push_back(next++);
        rows.push_back(std::move(row));
    }
    return rows;
}

int choose_columns(const std::vector<double>& aspects, GridLayoutMode mode, int max_columns, int content_width,
                   int height) {
    const int n = int(aspects.size());
    if (mode == GridLayoutMode::OneRow)
        return n;
    if (mode == GridLayoutMode::TwoRow)
        return std::max(1, ceil_div(n, 2));
    // Auto: the candidate whose natural height is closest to the window's by
    // ratio (too tall and too short alike); ties go to fewer columns.
    int best_columns = 1;
    double best_score = std::numeric_limits<double>::infinity();
    // Tries every column count from 1 up to the smaller of the file count and max_columns.
    for (int columns = 1; columns <= std::min(n, max_columns); ++columns) {
        const GridRows rows = _compute_rows(aspects, columns);
        // Gaps above, between and below the rows.
        double needed = GAP * double(rows.size() + 1);
        for (const auto& row : rows)
            needed += natural_height(row, aspects, content_width);
        const double fit = height / std::max(needed, 1.0);
        // The absolute log scores a layout twice too tall and one twice too short alike, both ln 2
        // ≈ 0.69. Fit is floored at 0.01 so a zero height cannot reach log(0).
        const double score = std::abs(std::log(std::max(fit, 0.01)));
        if (score < best_score) {
            best_score = score;
            best_columns = columns;
        }
    }
    return best_columns;
}

std::vector<QRect> layout_cells(const std::vector<double>& aspects, QSize window, GridLayoutMode mode,
                                int max_columns) {
    const int w = window.width(), h = window.height();
    if (w <= 0 || h <= 0 || aspects.empty())
        return {};
    // The content width leaves a GAP on each side; for example, an 800-pixel window gives 796.
    const int content_w = w - 2 * GAP;
    if (content_w <= 0)
        return {};

    const GridRows rows = _compute_rows(aspects, choose_columns(aspects, mode, max_columns, content_w, h));
    double natural_total = 0.0;
    for (const auto& row : rows)
        natural_total += natural_height(row, aspects, content_w);
    const double available_h = h - GAP * double(rows.size() + 1);
    // Example: a 600-pixel window with 2 rows has 594 pixels for rows; a natural total of 990
    // gives a scale of 0.6.
    const double scale = available_h / std::max(natural_total, 1.0);

    std::vector<QRect> cells(aspects.size());
    int y = GAP;
    for (const auto& row : rows) {
        // Truncated to whole pixels, so a few pixels may stay unused at the bottom; each row is at
        // least 1 pixel high.
        const int row_h = std::max(1, int(natural_height(row, aspects, content_w) * scale));
        const double sum = std::max(row_aspect_sum(row, aspects), 0.1);
        int x = GAP;
        for (size_t j = 0; j < row.size(); ++j) {
            const int position = row[j];
            // The last cell takes the rest of the row: the gaps and truncation remainders.
            const int cell_w = j + 1 == row.size() ? w - GAP - x
                                                   : int(aspects[size_t(position)] / sum * content_w);
            cells[size_t(position)] = QRect(x, y, std::max(cell_w, 1), row_h);
            x += cell_w + GAP;
        }
        y += row_h + GAP;
    }
    return cells;
}

QSize grid_initial_size(const std::vector<double>& aspects, int max_columns, QSize available) {
    // The window may take at most 92% of the available area in each direction.
    const int max_w = int(available.width() * 0.92);
    const int max_h = int(available.height() * 0.92);
    const GridRows rows = _compute_rows(aspects, max_columns);
    double height_per_width = 0.0;
    for (const auto& row : rows)
        height_per_width += 1.0 / std::max(row_aspect_sum(row, aspects), 0.1);
    const double gap_h = GAP * double(rows.size() + 1);
    int win_w = max_w;
    int win_h = int(win_w * height_per_width + gap_h);
    // Width comes first; a window that would be too tall is fixed at the height limit, and its
    // width is derived back from that height.
    if (win_h > max_h) {
        win_h = max_h;
        win_w = int((win_h - gap_h) / std::max(height_per_width, 0.01));
    }
    // The 400x300 lower bounds are applied last, so they hold even on an area whose 92% is
    // smaller.
    return {std::max(400, std::min(win_w, max_w)), std::max(300, std::min(win_h, max_h))};
}

QPoint remove_button_offset(int cell_width) { return {floor_div(cell_width - REMOVE_BUTTON_SIZE, 2), 4}; }

bool remove_button_under_bar(const QRect& cell, int window_width, int bar_button_count) {
    const int bar_left = window_width - ButtonBar::width_for(bar_button_count);
    const int button_center_x = cell.x() + floor_div(cell.width(), 2);
    // True when the cell's top lies in the bar's band and its top centre is past the bar's left
    // edge less half a button, so the button would overlap the bar.
    return cell.y() < BAR_HEIGHT && button_center_x > bar_left - REMOVE_BUTTON_SIZE / 2;
}

}  // namespace skava
