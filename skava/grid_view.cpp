/*
 * A frameless top-level window that lays out one GridCell per file and handles editing: drag
 * reordering, removal, dropped files, stepping a cell through its folder's files, and layout
 * modes. file_paths, _aspects and _cells stay parallel by position. Every change of order
 * renumbers each cell's index before _do_layout applies the rectangles from layout_cells. Cells
 * are shown in batches on a zero-interval timer so a large grid opens without a long stall. Video
 * cells' floating remove buttons are separate windows, so the grid's moves, shows and hides are
 * repeated onto them.
 */
#include "skava/grid_view.h"

#include "skava/button_bar.h"
#include "skava/grid_cell.h"
#include "skava/log.h"
#include "skava/utils.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace skava {

namespace {

// Each resize restarts this single-shot delay, so the smooth re-render runs once resizing pauses
// this long.
constexpr int SMOOTH_DELAY_MS = 150;
constexpr int FLOATING_PLACEMENT_DELAY_MS = 100;
constexpr int RESHOW_AFTER_SHOW_MS = 200;
// Showing and first painting a cell costs about a millisecond on a slow
// machine: this many at a time keep every event-loop turn short.
constexpr int REVEAL_BATCH = 24;

QRect available_area() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, a 1920x1080 area at the origin is assumed.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
}

// Moves the entry at `from` to `to`, shifting the entries in between.
template <class Sequence>
void move_entry(Sequence& sequence, int from, int to) {
    // The entry ends at index `to` of the final sequence; for example, [a,b,c,d] moved from 0 to 2
    // becomes [b,c,a,d].
    auto value = std::move(sequence[from]);
    sequence.erase(sequence.begin() + from);
    sequence.insert(sequence.begin() + to, std::move(value));
}

}  // namespace

// The focused cell gets a faint blue border on the same black background.
const QString GridView::FOCUSED_STYLE = QStringLiteral("background-color: black; border: 1px solid rgba(88, 166, 255, 0.5);");
const QString GridView::PLAIN_STYLE = QStringLiteral("background-color: black;");

// Keeps, in drop order, only local URLs that name an existing regular file recognised as media;
// remote URLs and folders are skipped.
QStringList dropped_media_files(const QList<QUrl>& urls) {
    QStringList files;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (is_media(path) && QFileInfo(path).isFile())
            files.append(path);
    }
    return files;
}

GridView::GridView(const QStringList& paths, int max_columns, QWidget* parent)
    : QWidget(parent), _max_columns(max_columns) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    // The window is deleted when it closes, so nothing may keep using it after close().
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet("background-color: #0a0a0a;");
    setMinimumSize(400, 300);
    setFocusPolicy(Qt::StrongFocus);

    file_paths = paths;
    qCDebug(lc).noquote() << QStringLiteral("GRID: creating %1 cells").arg(paths.size());

    _smooth_timer = new QTimer(this);
    _smooth_timer->setSingleShot(true);
    _smooth_timer->setInterval(SMOOTH_DELAY_MS);
    connect(_smooth_timer, &QTimer::timeout, this, &GridView::_finalize_resize);

    _resize_init(this);
    setAcceptDrops(true);

    for (int i = 0; i < int(file_paths.size()); ++i) {
        // Aspects and cells are built in the same order, so a position means the same file in
        // every sequence.
        _aspects.push_back(_get_aspect(file_paths[i]));
        _cells.push_back(_make_cell(i, file_paths[i], _aspects.back()));
    }
    // The first batch is shown by _do_layout in the constructor; the timer reveals the rest.
    _revealed_count = REVEAL_BATCH;
    _reveal_timer = new QTimer(this);  // a timer, not a queued call: paints run between batches
    _reveal_timer->setInterval(0);
    connect(_reveal_timer, &QTimer::timeout, this, &GridView::_reveal_next_batch);
    // The timer is only needed when there are more cells than one batch.
    if (int(_cells.size()) > _revealed_count)
        _reveal_timer->start();

    resize(grid_initial_size(_aspects, max_columns, available_area().size()));
    _center_on_screen();
    _create_fullscreen_btn();
    if (_has_video_cells())
        _keep_grab_handle_above_video();
    _add_layout_buttons();
    _do_layout();
    // A lone cell hides its button, because removing it would close the grid;
    // _update_remove_button never shows it again while only one cell remains.
    if (_cells.size() == 1 && _cells.front()->_remove_btn)
        _cells.front()->_remove_btn->hide();
    if (!_cells.empty())
        _focused_cell_idx = int(_cells.size()) - 1;
    setFocus();
}

GridView::~GridView() = default;

GridCell* GridView::_make_cell(int index, const QString& path, double aspect) {
    auto* cell = new GridCell(index, path, aspect, this);
    connect(cell, &GridCell::remove_requested, this, &GridView::_remove_cell);
    return cell;
}

void GridView::_renumber_cells() {
    for (int i = 0; i < int(_cells.size()); ++i)
        _cells[size_t(i)]->index = i;
}

// Visibility is decided by position: with 24 revealed, cells 0 to 23 show.
bool GridView::_is_revealed(const GridCell* cell) const { return cell->index < _revealed_count; }

// Example with 60 cells: the first tick reveals 24 to 47, and the second reveals 48 to 59 and
// stops the timer.
void GridView::_reveal_next_batch() {
    const int first = _revealed_count;
    _revealed_count += REVEAL_BATCH;
    if (_revealed_count >= int(_cells.size())) {
        _revealed_count = std::numeric_limits<int>::max();  // cells added later show at once
        _reveal_timer->stop();
    }
    const int end = std::min(_revealed_count, int(_cells.size()));
    for (int i = first; i < end; ++i) {
        // The button is settled before the cell shows, while it still counts as unrevealed to
        // nothing else.
        _update_remove_button(_cells[size_t(i)]);
        _cells[size_t(i)]->show();
    }
    // Newly shown cells could cover the grab handle, and their floating buttons need placing.
    _raise_grab_handle();
    _show_floating_remove_btns();
}

void GridView::_center_on_screen() {
    const QRect area = available_area();
    move(floor_div(area.width() - width(), 2) + area.x(), floor_div(area.height() - height(), 2) + area.y());
}

// --- Layout ------------------------------------------------------------------

void GridView::_do_layout() {
    qCDebug(lc).noquote() << QStringLiteral("_do_layout: w=%1 h=%2 cells=%3").arg(width()).arg(height()).arg(_cells.size());
    // An empty result, for a zero-sized window or no cells, leaves every cell where it was.
    const std::vector<QRect> rects = layout_cells(_aspects, size(), _layout_mode, _max_columns);
    if (rects.empty())
        return;
    for (size_t i = 0; i < _cells.size(); ++i) {
        _cells[i]->setGeometry(rects[i]);
        _cells[i]->setVisible(_is_revealed(_cells[i]));  // hidden ones stay so when the window shows
    }
    _raise_grab_handle();
    // Cells created after the window is shown stay hidden until shown, and the setVisible above is
    // what shows them.
    qCDebug(lc).noquote() << QStringLiteral("GRID INIT: %1 cells created").arg(_cells.size());

    for (GridCell* cell : _cells)
        _update_remove_button(cell);
    // Floating buttons are positioned and shown FLOATING_PLACEMENT_DELAY_MS later, on a single
    // shot.
    QTimer::singleShot(FLOATING_PLACEMENT_DELAY_MS, this, &GridView::_show_floating_remove_btns);
}

void GridView::_update_remove_button(GridCell* cell) {
    // Cells still waiting for their batch are left alone: polishing 200
    // buttons at once is what the batches avoid.
    if (!cell->_remove_btn || _cells.size() <= 1 || !_is_revealed(cell))
        return;
    // The bar's width depends on how many buttons it holds, which _add_layout_buttons raises.
    const bool under_bar = remove_button_under_bar(cell->geometry(), width(), int(_wc_buttons.size()));
    // A floating button is a window of its own: it shows only with its grid.
    cell->_remove_btn->setVisible(!under_bar && (!cell->_remove_btn_floating || isVisible()));
}

// Runs when resizing pauses or ends: each cell is rendered smoothly, and one that grew past its
// pixels decodes again.
void GridView::_finalize_resize() {
    for (GridCell* cell : _cells) {
        cell->render_still(Qt::SmoothTransformation);
        cell->ensure_resolution();  // a cell that grew past its pixels decodes again, larger
    }
}

void GridView::_add_layout_buttons() {
    // Without a button bar, no layout buttons are created.
    if (!_btn_bar)
        return;
    struct LayoutButton {
        const char16_t* glyph;
        const char* tooltip;
        void (GridView::*slot)();
    };
    // Each entry pairs a glyph and tooltip with the slot that sets that layout mode.
    const LayoutButton layouts[] = {
        {u"\u2261", "Auto grid layout", &GridView::_set_layout_auto},
        {u"\u2501", "Single row layout", &GridView::_set_layout_1row},
        {u"\u2550", "Two row layout", &GridView::_set_layout_2row},
    };
    QList<QPushButton*> buttons;
    for (const LayoutButton& layout : layouts) {
        auto* button = new QPushButton(QString::fromUtf16(layout.glyph), _btn_bar);
        button->setFixedSize(ButtonBar::BUTTON_SIZE, ButtonBar::BUTTON_SIZE);
        button->setStyleSheet(WC_BTN_STYLE);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(layout.tooltip);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, layout.slot);
        button->show();
        buttons.append(button);
    }
    // Prepended to the bar's list, whose count remove_button_under_bar uses to compute the bar's
    // width.
    _wc_buttons = buttons + _wc_buttons;
    _btn_bar->reposition();
}

void GridView::_set_layout_auto() {
    _layout_mode = GridLayoutMode::Auto;
    // Auto mode resets the column limit to 4.
    _max_columns = 4;
    _do_layout();
}

void GridView::_set_layout_1row() {
    _layout_mode = GridLayoutMode::OneRow;
    // One row allows as many columns as there are cells.
    _max_columns = int(_cells.size());
    _do_layout();
}

void GridView::_set_layout_2row() {
    _layout_mode = GridLayoutMode::TwoRow;
    // Two rows allow ceil(n / 2) columns, and at least 1.
    _max_columns = std::max(1, (int(_cells.size()) + 1) / 2);
    _do_layout();
}

// The view keeps its own flag rather than asking the window state, so it only knows changes made
// through this method.
void GridView::_toggle_fullscreen() {
    if (_is_fullscreen) {
        showNormal();
        _is_fullscreen = false;
    } else {
        showFullScreen();
        _is_fullscreen = true;
    }
}

// --- Window events -------------------------------------------------------------

void GridView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _reposition_fs_btn();
    _do_layout();
    _smooth_timer->start();
}

// Floating buttons are separate windows and do not move with the grid, so they are repositioned by
// hand.
void GridView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    qCDebug(lc).noquote() << QStringLiteral("GRID MOVE: pos=%1,%2").arg(x()).arg(y());
    _move_floating_remove_btns();
}

bool GridView::_has_video_cells() const {
    return std::any_of(_cells.begin(), _cells.end(), [](const GridCell* cell) { return cell->_media != nullptr; });
}

void GridView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Raising the handle is queued until after the show has been processed.
    if (_has_video_cells())
        QTimer::singleShot(0, this, [this] { _keep_grab_handle_above_video(); });
    // Floating buttons are shown only when there are two cells or more, and only for cells already
    // revealed.
    if (_cells.size() > 1) {
        for (GridCell* cell : _cells)
            if (cell->_remove_btn_floating && cell->_remove_btn && _is_revealed(cell))
                cell->_remove_btn->show();
    }
    if (_btn_bar)
        QTimer::singleShot(RESHOW_AFTER_SHOW_MS, this, [this] { _safe_reshow_btn_bar(); });
}

// Floating buttons do not hide with the grid, so they are hidden explicitly.
void GridView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _hide_floating_overlays();
}

void GridView::_hide_floating_overlays() {
    for (GridCell* cell : _cells)
        if (cell->_remove_btn_floating && cell->_remove_btn && cell->_remove_btn->isVisible())
            cell->_remove_btn->hide();
}

void GridView::_move_floating_remove_btns() {
    for (GridCell* cell : _cells)
        if (cell->_remove_btn_floating && cell->_remove_btn)
            cell->place_remove_button();
}

void GridView::_show_floating_remove_btns() {
    if (!isVisible() || _cells.size() <= 1)
        return;
    qCDebug(lc).noquote() << QStringLiteral("FLOAT BTNS: showing for %1 cells").arg(_cells.size());
    for (GridCell* cell : _cells) {
        if (!cell->_remove_btn_floating || !cell->_remove_btn || !_is_revealed(cell))
            continue;
        if (remove_button_under_bar(cell->geometry(), width(), int(_wc_buttons.size()))) {
            cell->_remove_btn->hide();
            continue;
        }
        cell->place_remove_button();
        if (!cell->_remove_btn->isVisible())
            cell->_remove_btn->show();
    }
}

void GridView::mousePressEvent(QMouseEvent* event) {
    const PressResult result = _resize_mouse_press(event);
    if (taken(result)) {
        // Only a manual resize marks _resize_active, which GridCell::resizeEvent reads to choose
        // fast scaling.
        _resize_active = result == PressResult::Manual;
        return;
    }
    QWidget::mousePressEvent(event);
}

void GridView::mouseMoveEvent(QMouseEvent* event) {
    if (_resize_mouse_move(event))
        return;
    QWidget::mouseMoveEvent(event);
}

void GridView::mouseReleaseEvent(QMouseEvent* event) {
    // Read before it is reset, so a release that ends a resize gets one smooth pass.
    const bool was_resizing = _resize_active;
    _resize_active = false;
    _resize_mouse_release(event);
    if (was_resizing)
        _finalize_resize();
}

void GridView::mouseDoubleClickEvent(QMouseEvent* event) {
    _toggle_fullscreen();
    event->accept();
}

void GridView::keyPressEvent(QKeyEvent* event) {
    qCInfo(lc).noquote() << QStringLiteral("GRID KEY: %1").arg(event->key());
    // Ctrl+Left and Ctrl+Right change the column limit within 1 to the cell count; the plain
    // arrows step the focused cell through its folder.
    const bool control = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Escape:
        if (_is_fullscreen)
            _toggle_fullscreen();
        else
            close();
        return;
    case Qt::Key_F:
        _toggle_fullscreen();
        return;
    case Qt::Key_Left:
        if (control) {
            _max_columns = std::max(1, _max_columns - 1);
            qCInfo(lc).noquote() << QStringLiteral("GRID KEY CTRL+LEFT: max_columns now %1").arg(_max_columns);
            _do_layout();
        } else {
            _navigate_focused(-1);
        }
        return;
    case Qt::Key_Right:
        if (control) {
            _max_columns = std::min(int(_cells.size()), _max_columns + 1);
            qCInfo(lc).noquote() << QStringLiteral("GRID KEY CTRL+RIGHT: max_columns now %1").arg(_max_columns);
            _do_layout();
        } else {
            _navigate_focused(1);
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Opens the focused cell's file on its own (for whoever listens to cell_clicked).
        if (_focused_cell_idx)
            _on_cell_clicked(*_focused_cell_idx);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// Stops every cell's playback and closes floating button windows before announcing the close.
void GridView::closeEvent(QCloseEvent* event) {
    _unregister_viewer();
    for (GridCell* cell : _cells)
        cell->cleanup();
    emit closed();
    QWidget::closeEvent(event);
}

// --- Editing -------------------------------------------------------------------

void GridView::_start_cell_drag(GridCell* cell, QPoint global_pos) {
    _drag_cell = cell;
    _drag_start_pos = global_pos;
    _dragging = false;
}

void GridView::_continue_cell_drag(QPoint global_pos) {
    if (!_drag_cell || !_drag_start_pos)
        return;
    // Manhattan distance: moving 8 right and 5 down totals 13, which reaches the threshold of 12.
    if ((global_pos - *_drag_start_pos).manhattanLength() >= DRAG_THRESHOLD) {
        _dragging = true;
        _update_drag_reorder(mapFromGlobal(global_pos));
    }
}

void GridView::_end_cell_drag() {
    _drag_cell = nullptr;
    _drag_start_pos.reset();
    _dragging = false;
}

// The dragged cell must still belong to the grid. The target is another cell whose rectangle
// contains the point in grid coordinates, and each pointer move over a new cell shifts the order
// one step.
void GridView::_update_drag_reorder(QPoint pos) {
    if (!_drag_cell || std::find(_cells.begin(), _cells.end(), _drag_cell.data()) == _cells.end())
        return;
    const int src = _drag_cell->index;
    const auto target = std::find_if(_cells.begin(), _cells.end(), [&](GridCell* cell) {
        return cell != _drag_cell.data() && cell->geometry().contains(pos);
    });
    if (target == _cells.end())
        return;
    const int dst = (*target)->index;
    if (dst == src)
        return;
    // All three parallel sequences move alike, then renumbering makes indices match positions
    // again.
    move_entry(_cells, src, dst);
    move_entry(file_paths, src, dst);
    move_entry(_aspects, src, dst);
    _renumber_cells();
    _do_layout();
}

void GridView::_remove_cell(int index) {
    if (!valid_index(index))
        return;
    // Removing the last cell closes the window instead.
    if (_cells.size() <= 1) {
        close();
        return;
    }
    GridCell* cell = _cells[size_t(index)];
    // Stopped and hidden now but deleted later, so the click handler that emitted remove_requested
    // finishes first.
    cell->cleanup();
    cell->hide();
    cell->deleteLater();
    _cells.erase(_cells.begin() + index);
    file_paths.removeAt(index);
    _aspects.erase(_aspects.begin() + index);
    _renumber_cells();
    // The one remaining cell hides its button, as in the constructor.
    if (_cells.size() == 1 && _cells.front()->_remove_btn)
        _cells.front()->_remove_btn->hide();
    _do_layout();
}

// Moves the focus border: the previous cell loses the border style only if it still exists.
void GridView::_set_focused_cell(int index) {
    if (!valid_index(index))
        return;
    const std::optional<int> previous = _focused_cell_idx;
    _focused_cell_idx = index;
    if (previous && valid_index(*previous))
        _cells[size_t(*previous)]->setStyleSheet(PLAIN_STYLE);
    _cells[size_t(index)]->setStyleSheet(FOCUSED_STYLE);
}

// Wraps around the folder's media list: with 5 files, position 0 and delta -1 give ((−1 % 5) + 5)
// % 5 = 4. A file not found in the list counts as position 0, and a folder with only this file
// changes nothing.
void GridView::_navigate_focused(int delta) {
    if (_cells.empty())
        return;
    int idx = _focused_cell_idx.value_or(-1);
    if (!valid_index(idx)) {
        idx = int(_cells.size()) - 1;
        _focused_cell_idx = idx;
    }
    const QString current = _cells[size_t(idx)]->file_path;
    const QStringList siblings = get_media_files(parent_folder(current));
    if (siblings.isEmpty())
        return;
    const int count = int(siblings.size());
    const int pos = std::max(0, int(siblings.indexOf(current)));
    const int new_pos = ((pos + delta) % count + count) % count;
    if (siblings[new_pos] == current)
        return;
    _replace_cell_file(idx, siblings[new_pos]);
}

// Stops and drops the old media, updates the parallel sequences, sets up the new file, relayouts
// for the new aspect, then refits because no resize event arrives when the rectangle is unchanged.
void GridView::_replace_cell_file(int cell_idx, const QString& new_path) {
    if (!valid_index(cell_idx))
        return;
    GridCell* cell = _cells[size_t(cell_idx)];
    cell->cleanup();
    cell->clear_media();
    cell->file_path = new_path;
    cell->aspect = _get_aspect(new_path);
    file_paths[cell_idx] = new_path;
    _aspects[size_t(cell_idx)] = cell->aspect;
    if (is_image(new_path))
        cell->_setup_image();
    else if (is_video(new_path))
        cell->_setup_video();
    _do_layout();
    cell->refit_media();
}

void GridView::dragEnterEvent(QDragEnterEvent* event) {
    // Accepts any URL drag; filtering for media files happens on drop.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void GridView::dropEvent(QDropEvent* event) {
    const QStringList files = dropped_media_files(event->mimeData()->urls());
    if (!files.isEmpty())
        _add_files(files);
}

void GridView::_add_files(const QStringList& new_files) {
    for (const QString& path : new_files) {
        // Paths already in the grid, compared as exact strings, are skipped.
        if (file_paths.contains(path))
            continue;
        file_paths.append(path);
        _aspects.push_back(_get_aspect(path));
        _cells.push_back(_make_cell(int(_cells.size()), path, _aspects.back()));
    }
    // Focus moves to the last cell even when every dropped file was a duplicate.
    if (!_cells.empty())
        _set_focused_cell(int(_cells.size()) - 1);
    _do_layout();
}

void GridView::_on_cell_clicked(int index) {
    // Reports the index and its current path to listeners; indices out of range are ignored.
    if (valid_index(index))
        emit cell_clicked(index, file_paths[index]);
}

}  // namespace skava
