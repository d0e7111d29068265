#pragma once
// The justified grid's arithmetic, apart from any widget: how files are split
// into rows, how many columns the automatic mode picks, where every cell goes,
// and how large a new grid window opens.
//
// Rows always fill the window: the cells of a row share one height and split
// the content width by their aspect ratios; one common scale stretches or
// squeezes all rows to the height.

#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

namespace skava {

inline constexpr int GAP = 2;              // pixels between cells and around them
inline constexpr int DRAG_THRESHOLD = 12;  // Manhattan pixels before a press becomes a reorder
inline constexpr int REMOVE_BUTTON_SIZE = 28;
inline constexpr int BAR_HEIGHT = 48;      // the button bar's band at the window's top right

enum class GridLayoutMode { Auto, OneRow, TwoRow };

using GridRows = std::vector<std::vector<int>>;

// Width / height of a file: read from an image's header (1.0 when that
// fails); every other file, videos included, counts as 16:9.
double _get_aspect(const QString& path);

// Balanced partition into consecutive rows: ceil(n / max_cols) rows whose
// counts differ by one at most, the longer rows first.
GridRows _compute_rows(const std::vector<double>& aspects, int max_cols);

// The number of columns a layout pass uses.
int choose_columns(const std::vector<double>& aspects, GridLayoutMode mode, int max_columns, int content_width,
                   int height);

// The cell rectangles of a layout pass in a window of the given size, in
// sequence order; empty when nothing can be placed.
std::vector<QRect> layout_cells(const std::vector<double>& aspects, QSize window, GridLayoutMode mode,
                                int max_columns);

// The size a new grid opens at, within the screen's available area.
QSize grid_initial_size(const std::vector<double>& aspects, int max_columns, QSize available);

// Top-left of a cell's remove button inside the cell (floor division, so a
// cell narrower than the button gives a negative offset).
QPoint remove_button_offset(int cell_width);

// Whether a cell's remove button would reach under the button bar of a
// window of the given width holding the given number of buttons.
bool remove_button_under_bar(const QRect& cell, int window_width, int bar_button_count);

}  // namespace skava
