/*
 * Builds one grid cell and keeps its media fitted to it. The constructor picks the still-picture
 * path or the video path by file type. It then adds a remove button: a child of the cell for
 * pictures, or a frameless top-level tool window for videos. Stills are decoded in the background
 * at the cell's current size; ensure_resolution starts each decode, and a generation counter lets
 * _apply_decoded drop stale results. resizeEvent and refit_media rescale whatever the cell holds,
 * and clear_media resets the cell so GridView can set up another file in it. Every mouse event is
 * handed to the parent GridView.
 */
#include "skava/grid_cell.h"

#include "skava/grid_layout.h"
#include "skava/grid_view.h"
#include "skava/image_decode.h"
#include "skava/log.h"
#include "skava/media.h"
#include "skava/resizable.h"
#include "skava/utils.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPushButton>
#include <QUrl>
#include <QtConcurrent>

namespace skava {

// Semi-transparent at rest and red on hover; it is declared extern in the header, so other code
// can use the same look.
const QString REMOVE_BTN_STYLE = QStringLiteral(
    "QPushButton { background: rgba(0,0,0,0.35); color: rgba(255,255,255,0.55); border: 1px solid "
    "rgba(255,255,255,0.15); border-radius: 4px; font-size: 14px; padding: 0; }QPushButton:hover { background: "
    "rgba(200,50,50,0.75); color: white; border-color: rgba(255,100,100,0.5); }");

namespace {

// Spells a bool as the words used in this file's log lines.
const char* true_false(bool value) { return value ? "True" : "False"; }

// Names a QMovie state for logging; the return after the switch covers any value outside the three
// listed states.
QString movie_state_text(QMovie::MovieState state) {
    switch (state) {
    case QMovie::NotRunning: return "NotRunning";
    case QMovie::Paused: return "Paused";
    case QMovie::Running: return "Running";
    }
    return "Unknown";
}

}  // namespace

GridCell::GridCell(int index_, const QString& file_path_, double aspect_, QWidget* parent)
    : QFrame(parent), index(index_), file_path(file_path_), aspect(aspect_) {
    setStyleSheet("background-color: black;");
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);

    qCDebug(lc).noquote() << QStringLiteral("CELL %1: setting up media for %2").arg(index).arg(file_path);
    // A file that is neither image nor video gets no media at all, and the cell stays a black
    // frame with only its remove button.
    if (is_image(file_path)) {
        qCDebug(lc).noquote() << QStringLiteral("CELL %1: calling _setup_image").arg(index);
        _setup_image();
    } else if (is_video(file_path)) {
        qCDebug(lc).noquote() << QStringLiteral("CELL %1: calling _setup_video").arg(index);
        _setup_video();
    }

    // Created without a parent so the video branch can turn it into a top-level window; the
    // picture branch parents it to the cell afterwards.
    auto* button = new QPushButton(QStringLiteral("\u2715"));
    if (is_video(file_path)) {
        // A video surface is drawn natively and covers sibling widgets, so the
        // button must be an always-on-top tool window of its own.
        button->setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
        // Showing the button must not take activation from the grid window, and the translucent
        // background lets the stylesheet's rgba colours through.
        button->setAttribute(Qt::WA_ShowWithoutActivating);
        button->setAttribute(Qt::WA_TranslucentBackground);
        // This flag makes place_remove_button use screen coordinates, and it tells the destructor
        // and cleanup that the cell must dispose of the window itself.
        _remove_btn_floating = true;
    } else {
        button->setParent(this);
    }
    button->setFixedSize(REMOVE_BUTTON_SIZE, REMOVE_BUTTON_SIZE);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(REMOVE_BTN_STYLE);
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QPushButton::clicked, this, &GridCell::_on_remove);
    // Held as a QPointer, so every null check elsewhere sees the button as gone once Qt has
    // destroyed it.
    _remove_btn = button;
    qCDebug(lc).noquote() << QStringLiteral("CELL %1: created, floating=%2").arg(index).arg(true_false(_remove_btn_floating));
}

// A child button is destroyed with the cell through Qt parent ownership, but a floating one has no
// parent. data() gives null if it is already gone, and deleting null does nothing.
GridCell::~GridCell() {
    if (_remove_btn_floating)
        delete _remove_btn.data();  // a top-level window of its own: it goes with the cell
}

// Null when the cell's parent is not a GridView; every caller checks for that.
GridView* GridCell::grid() const { return qobject_cast<GridView*>(parentWidget()); }

void GridCell::_setup_image() {
    qCDebug(lc).noquote() << "CELL: _setup_image start for" << file_path;
    _label = new QLabel(this);
    _label->setAlignment(Qt::AlignCenter);
    _label->setStyleSheet("border: none;");
    // Mouse events pass through the label to the cell, which forwards them to the grid.
    _label->setAttribute(Qt::WA_TransparentForMouseEvents);
    _label->setGeometry(rect());
    _movie = nullptr;
    // Only a .gif suffix, in any case, tries QMovie; a GIF that QMovie cannot read falls through
    // to the still path like any other image.
    if (path_suffix(file_path).toLower() == QLatin1String(".gif") && _try_movie())
        return;
    // Decoded off the UI thread at the size the cell shows (see ensure_resolution);
    // a cell that already has its size asks at once.
    _wants_still = true;
    // A hidden or unsized cell waits: resizeEvent or refit_media calls ensure_resolution once the
    // cell has a size.
    if (isVisible() && !size().isEmpty())
        ensure_resolution();
}

void GridCell::ensure_resolution() {
    // Does nothing unless a still is wanted, the label exists and the cell has a non-empty size.
    if (!_wants_still || !_label || size().isEmpty())
        return;
    QSize needed = size();
    // A held pixmap is enough when it is the picture's full size, or at least as large as the
    // fitted size in both directions. For example, a 600x450 pixmap serves a fitted size of
    // 400x300 but not one of 800x600.
    if (!_pixmap.isNull()) {
        // Enough pixels already, or the whole picture is held.
        const QSize fitted = fit_size(_picture_size.width(), _picture_size.height(), width(), height());
        if (_pixmap.size() == _picture_size || (_pixmap.width() >= fitted.width() && _pixmap.height() >= fitted.height()))
            return;
    }
    // A smaller pending decode does not block this one; it is superseded by the new generation
    // below.
    if (_decoding_for.isValid() && _decoding_for.width() >= needed.width() && _decoding_for.height() >= needed.height())
        return;  // a large enough decode is on its way
    _decoding_for = needed;
    // Each request bumps the generation, and the finished handler applies a result only if nothing
    // has bumped it since. So a slow small decode that finishes after a larger request is dropped,
    // and so is one for a file that clear_media replaced.
    const quint64 generation = ++_decode_generation;
    // Parented to the cell and connected with the cell as context, so the handler cannot run after
    // the cell is gone; the handler deletes the watcher itself.
    auto* watcher = new QFutureWatcher<DecodedImage>(this);
    connect(watcher, &QFutureWatcher<DecodedImage>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation == _decode_generation)
            _apply_decoded(watcher->result());
    });
    // The path and size are copied into the task, so the background decode reads nothing from the
    // cell; needed is the cell size at the moment of the request.
    watcher->setFuture(run_in_background([path = file_path, needed] { return decode_still_picture(path, needed); }));
}

void GridCell::_apply_decoded(const DecodedImage& decoded) {
    // Cleared first, so a later ensure_resolution may ask again whatever this result was.
    _decoding_for = QSize();
    if (!_label)
        return;
    // A failed decode keeps any earlier pixmap. Only a cell that never showed the picture switches
    // to the red Error text, and it stops wanting a still so resizes do not retry.
    if (!decoded.ok()) {
        if (!_pixmap.isNull())
            return;  // keep what shows
        _wants_still = false;
        _label->setText("Error");
        _label->setStyleSheet("color: #ff4444; border: none;");
        return;
    }
    _pixmap = QPixmap::fromImage(decoded.image);
    // The picture's own size, which ensure_resolution compares with the pixmap to know that
    // nothing larger exists.
    _picture_size = decoded.full_size;
    _label->show();
    render_still(Qt::SmoothTransformation);
}

bool GridCell::_try_movie() {
    qCInfo(lc).noquote() << "CELL GIF: detected .gif, trying QMovie for" << file_path;
    auto* movie = new QMovie(file_path, QByteArray(), this);
    qCInfo(lc).noquote() << QStringLiteral("CELL GIF: isValid=%1 frameCount=%2")
                                .arg(true_false(movie->isValid()))
                                .arg(movie->frameCount());
    // An unreadable GIF leaves no movie behind, and the caller takes the still path.
    if (!movie->isValid()) {
        delete movie;
        return false;
    }
    _movie = movie;
    movie->setCacheMode(QMovie::CacheAll);
    // Kept for resizeEvent and refit_media, which scale the movie from this size.
    _movie_size = _movie_native_size(movie, file_path);
    _label->setMovie(movie);
    movie->start();
    // An empty pixmap makes render_still do nothing for this cell.
    _pixmap = QPixmap();
    qCInfo(lc).noquote() << "CELL GIF: movie started, state=" + movie_state_text(movie->state());
    return true;
}

void GridCell::_setup_video() {
    qCDebug(lc).noquote() << "CELL: _setup_video start for" << file_path;
    _media = make_media_playback(this);
    // Without a playback object the cell stays black with only its button.
    if (!_media)
        return;
    QWidget* surface = _media->surface();
    surface->setStyleSheet("border: none;");
    surface->setAttribute(Qt::WA_TransparentForMouseEvents);
    surface->setGeometry(rect());
    // Video cells always play muted.
    _media->set_volume(0.0f);
    connect(_media, &MediaPlayback::media_loaded, this, [this] {
        if (GridView* view = grid())
            view->_keep_grab_handle_above_video();  // the surface may be new
    });
    // Loops the video: at its end it rewinds and plays again.
    connect(_media, &MediaPlayback::media_ended, this, [this] {
        _media->rewind();
        _media->play();
    });
    // canonicalFilePath is empty for a path that does not exist, and the absolute path is used
    // then.
    _media->set_source(QUrl::fromLocalFile(QFileInfo(file_path).canonicalFilePath().isEmpty()
                                               ? QFileInfo(file_path).absoluteFilePath()
                                               : QFileInfo(file_path).canonicalFilePath()));
    _media->play();
}

// Always scales from the kept pixmap, never from an earlier scaled result, so repeated fast
// scaling during a drag does not lose quality. A cell too small for a single pixel clears the
// label.
void GridCell::render_still(Qt::TransformationMode mode) {
    if (!_label || _pixmap.isNull())
        return;
    const QSize fitted = fit_size(_pixmap.width(), _pixmap.height(), width(), height());
    if (fitted.width() <= 0 || fitted.height() <= 0) {
        _label->clear();
        return;
    }
    _label->setPixmap(_pixmap.scaled(fitted, Qt::KeepAspectRatio, mode));
}

void GridCell::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    const int w = width(), h = height();
    if (_label) {
        _label->setGeometry(0, 0, w, h);
        if (_movie) {
            // Until the movie's own size is known, the cell's size is used.
            const QSize native = _movie_size.isValid() ? _movie_size : QSize(w, h);
            _movie->setScaledSize(fit_size(native.width(), native.height(), w, h));
        } else if (!_pixmap.isNull()) {
            const GridView* view = grid();
            // Cheap scaling while the grid's frame is being resized or the left button is held;
            // the grid's _finalize_resize renders smoothly afterwards.
            const bool fast = (view && view->_resize_active) || (QGuiApplication::mouseButtons() & Qt::LeftButton);
            render_still(fast ? Qt::FastTransformation : Qt::SmoothTransformation);
        } else {
            ensure_resolution();  // the first size the cell gets: decode for it
        }
    }
    if (_media)
        _media->surface()->setGeometry(0, 0, w, h);
    // Keeps the button centred on the new width and, when it floats, on the cell's screen
    // position.
    place_remove_button();
}

void GridCell::place_remove_button() {
    if (!_remove_btn)
        return;
    // For a 300-pixel-wide cell the offset is (136, 4), since (300 - 28) / 2 = 136.
    const QPoint offset = remove_button_offset(width());
    _remove_btn->move(_remove_btn_floating ? mapToGlobal(QPoint(0, 0)) + offset : offset);
    // Raised so that it stays above the label or the video surface.
    _remove_btn->raise();
}

// Called by GridView after _setup_image or _setup_video has rebuilt the media in a cell that is
// already visible. It shows the new widgets and sizes them to the cell itself, because no resize
// event comes for them.
void GridCell::refit_media() {
    const int w = width(), h = height();
    if (_label) {
        _label->setGeometry(0, 0, w, h);
        _label->show();
        if (_movie)
            _movie->setScaledSize(fit_size(_movie_size.width(), _movie_size.height(), w, h));
        else if (_pixmap.isNull())
            ensure_resolution();
        else
            render_still(Qt::SmoothTransformation);
    }
    if (_media) {
        _media->surface()->setGeometry(0, 0, w, h);
        _media->surface()->show();
    }
}

// Stops playback and closes a floating button window but deletes nothing, so the cell can next be
// destroyed or set up again through clear_media.
void GridCell::cleanup() {
    if (_remove_btn_floating && _remove_btn)
        _remove_btn->close();
    if (_media)
        _media->stop();
    if (_movie)
        _movie->stop();
}

void GridCell::clear_media() {
    if (_label) {
        _label->hide();
        // deleteLater defers destruction until control returns to the event loop, so pending
        // events for the label are not delivered to a deleted widget.
        _label->deleteLater();
        _label = nullptr;
    }
    if (_media) {
        _media->surface()->hide();
        _media->stop();
        _media->deleteLater();  // with its surface
        _media = nullptr;
    }
    _pixmap = QPixmap();
    _picture_size = QSize();
    // With _wants_still false, ensure_resolution stays idle until _setup_image asks for a still
    // again.
    _wants_still = false;
    _decoding_for = QSize();
    ++_decode_generation;  // a decode still running for the old file is dropped
    _movie = nullptr;  // stays owned by the cell, stopped
}

void GridCell::_on_remove() {
    qCInfo(lc).noquote() << QStringLiteral("CELL %1: remove requested").arg(index);
    // GridView renumbers cells after each reorder or removal, so the emitted index is the cell's
    // current position.
    emit remove_requested(index);
}

// --- Mouse: everything goes to the grid --------------------------------------

void GridCell::mousePressEvent(QMouseEvent* event) {
    GridView* view = grid();
    // Every mouse handler does nothing when the cell is not inside a GridView.
    if (!view)
        return;
    // A middle click reports the cell's file through the grid's cell_clicked.
    if (event->button() == Qt::MiddleButton) {
        view->_on_cell_clicked(index);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // Mapped into grid coordinates because the edge test and the top drag band are measured
    // against the grid, not against the cell.
    const QPoint in_grid = mapTo(view, event->position().toPoint());
    if (_detect_edge(view, in_grid) != EDGE_NONE || in_grid.y() <= ResizeMixin::DRAG_ZONE_HEIGHT) {
        event->ignore();  // the grid's frame moves or resizes the window
        return;
    }
    // Only records the press; it becomes a reorder once the pointer has travelled DRAG_THRESHOLD.
    view->_start_cell_drag(this, event->globalPosition().toPoint());
}

void GridCell::mouseMoveEvent(QMouseEvent* event) {
    GridView* view = grid();
    if (!view)
        return;
    // Ignoring the event lets it reach the grid, which moves or resizes the window.
    if (view->manual_move_running() || view->manual_resize_running()) {
        event->ignore();  // a frame drag that began on this cell: the grid follows it
        return;
    }
    // Forwarded even without a press, because _continue_cell_drag returns unless a cell drag was
    // started.
    view->_continue_cell_drag(event->globalPosition().toPoint());
}

void GridCell::mouseReleaseEvent(QMouseEvent* event) {
    GridView* view = grid();
    if (!view)
        return;
    if (view->manual_move_running() || view->manual_resize_running()) {
        event->ignore();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // Read before _end_cell_drag resets it. A release without a drag counts as a click, which
    // focuses the cell and gives the grid the keyboard focus.
    const bool was_dragging = view->_dragging;
    view->_end_cell_drag();
    if (!was_dragging) {
        view->_set_focused_cell(index);
        view->setFocus();
    }
}

void GridCell::mouseDoubleClickEvent(QMouseEvent* event) {
    if (GridView* view = grid())
        view->_toggle_fullscreen();
    // Accepted so the double click does not also reach the grid, which would toggle full screen a
    // second time.
    event->accept();
}

}  // namespace skava
