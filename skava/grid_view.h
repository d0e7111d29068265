#pragma once
// The grid window: several files side by side in justified rows that always
// fill the window. Cells can be reordered by dragging, removed with their
// "✕", focused with a click and stepped through their folder with Left and
// Right; files dropped on the grid join it.

#include "skava/grid_layout.h"
#include "skava/resizable.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <vector>

namespace skava {

class GridCell;

class GridView : public QWidget, public ResizeMixin {
    Q_OBJECT

public:
    explicit GridView(const QStringList& file_paths, int max_columns = 4, QWidget* parent = nullptr);
    ~GridView() override;

    void _do_layout();
    void _center_on_screen();
    void _toggle_fullscreen() override;
    void _finalize_resize();
    void _add_layout_buttons();
    void _set_layout_auto();
    void _set_layout_1row();
    void _set_layout_2row();

    // Editing.
    void _start_cell_drag(GridCell* cell, QPoint global_pos);
    void _continue_cell_drag(QPoint global_pos);
    void _end_cell_drag();
    void _update_drag_reorder(QPoint pos);
    void _remove_cell(int index);
    void _set_focused_cell(int index);
    void _navigate_focused(int delta);
    void _replace_cell_file(int cell_idx, const QString& new_path);
    void _show_floating_remove_btns();
    void _add_files(const QStringList& new_files);
    void _on_cell_clicked(int index);
    QStringList _get_file_paths() const override { return file_paths; }

    QStringList file_paths;
    std::vector<GridCell*> _cells;
    std::vector<double> _aspects;
    int _max_columns;
    GridLayoutMode _layout_mode = GridLayoutMode::Auto;
    bool _is_fullscreen = false;
    QTimer* _smooth_timer = nullptr;
    bool _resize_active = false;
    std::optional<int> _focused_cell_idx;
    // Cells from this index on wait for their batch to be shown (a large grid
    // shows a batch per event-loop turn, so the window answers while they come).
    int _revealed_count = 0;
    QTimer* _reveal_timer = nullptr;
    QPointer<GridCell> _drag_cell;
    std::optional<QPoint> _drag_start_pos;
    bool _dragging = false;

    static const QString FOCUSED_STYLE;
    static const QString PLAIN_STYLE;

signals:
    void closed();
    void cell_clicked(int index, const QString& path);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    void _hide_floating_overlays() override;
    void _restore_floating_overlays() override { _show_floating_remove_btns(); }

private:
    GridCell* _make_cell(int index, const QString& path, double aspect);
    void _renumber_cells();
    void _reveal_next_batch();
    void _update_remove_button(GridCell* cell);
    bool _has_video_cells() const;
    bool _is_revealed(const GridCell* cell) const;
    void _move_floating_remove_btns();
    bool valid_index(int index) const { return index >= 0 && index < int(_cells.size()); }
};

// Local media files among dropped URLs (existing regular files only).
QStringList dropped_media_files(const QList<QUrl>& urls);

}  // namespace skava
