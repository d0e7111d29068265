#pragma once
// Where hosts and viewers get the windows that are built on demand (the grid
// now; the video player and the slideshow later), so that how they are
// loaded can change in one place without touching the callers.

#include <QStringList>

namespace skava {

class GridView;

// The column limit for a new grid: the setting grid_max_columns (4 when absent).
int grid_max_columns_setting();

// A new, hidden grid over the given files.
GridView* _get_grid_view(const QStringList& file_paths, int max_columns);

}  // namespace skava
