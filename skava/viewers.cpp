#include "skava/viewers.h"

#include "skava/config.h"
#include "skava/grid_view.h"

namespace skava {

int grid_max_columns_setting() { return config().get_int("grid_max_columns", 4); }

GridView* _get_grid_view(const QStringList& file_paths, int max_columns) {
    return new GridView(file_paths, max_columns);
}

}  // namespace skava
