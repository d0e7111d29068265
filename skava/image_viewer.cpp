/*
 * Shows still pictures and GIF animations in a borderless window and steps through a list of
 * files. Every still load bumps _generation and then takes one of three paths: it shows a finished
 * prefetch, waits for the start-up head start, or decodes at the size of the display box. A
 * reduced decode is followed by a full-resolution decode in the background, and after that the
 * list's two neighbours are prefetched. Background results are checked against _generation, so
 * those belonging to an earlier still load are dropped. Rendering draws _levels into the reused
 * _canvas at the current zoom and pan and hands the result to the label, while an animation plays
 * in the label through QMovie.
 */
#include "skava/image_viewer.h"

#include "skava/grid_view.h"
#include "skava/image_decode.h"
#include "skava/log.h"
#include "skava/utils.h"
#include "skava/viewers.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMovie>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QtConcurrent>

namespace skava {

namespace {

const char* const ERROR_STYLE = "color: #ff4444; font-size: 14px;";

}  // namespace

ImageViewer::ImageViewer(const QString& file_path, const QStringList& file_list, QWidget* parent)
    : QWidget(parent) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet("background-color: black;");
    setMinimumSize(200, 200);
    setAcceptDrops(true);

    _label = new QLabel(this);
    _label->setAlignment(Qt::AlignCenter);
    _label->setAttribute(Qt::WA_TransparentForMouseEvents);

    _file_list = file_list;
    _resize_init(this);

    // With a path, viewer_list_for picks the list and the index, and the given list is replaced.
    // Without a path, the given list is kept, the index stays 0 and nothing is loaded.
    if (!file_path.isEmpty()) {
        const ViewerList list = viewer_list_for(file_path, file_list, is_image);
        _file_list = list.files;
        _current_index = list.index;
        // The picture loads before the window is sized and shown. _display_box therefore uses the
        // screen-based initial size, not the window's.
        _load_image(file_path);
    }

    size_viewer_to_screen(this);
    _create_fullscreen_btn();
    QTimer::singleShot(200, this, [this] { _safe_reshow_btn_bar(); });
}

ImageViewer::~ImageViewer() = default;

QStringList ImageViewer::_get_file_paths() const { return current_or_first(_file_list, _current_index); }

// Bounds-checked, so an empty list or an out-of-range index gives an empty string instead of
// failing.
QString ImageViewer::current_file() const {
    if (_current_index >= 0 && _current_index < _file_list.size())
        return _file_list[_current_index];
    return {};
}

void ImageViewer::_load_image(const QString& file_path) {
    // The previous animation is stopped first so it no longer drives the label. A GIF that QMovie
    // rejects falls through to the still decoder.
    _stop_movie();
    if (path_suffix(file_path).toLower() == QLatin1String(".gif") && _try_load_movie(file_path))
        return;
    _load_still_picture(file_path);
}

bool ImageViewer::_try_load_movie(const QString& file_path) {
    auto* movie = new QMovie(file_path, QByteArray(), this);
    if (!movie->isValid()) {
        delete movie;
        return false;
    }
    // The null pixmap is what makes Copy Image do nothing while an animation plays.
    _pixmap = QPixmap();
    _movie = movie;
    movie->setCacheMode(QMovie::CacheAll);
    _movie_size = _movie_native_size(movie, file_path);
    const int w = width(), h = height();
    // Without a window size yet, the scaled size is set later by _fit_movie from resizeEvent.
    if (w > 0 && h > 0)
        movie->setScaledSize(fit_size(_movie_size.width(), _movie_size.height(), w, h));
    _label->setGeometry(0, 0, std::max(w, 1), std::max(h, 1));
    _label->setMovie(movie);
    movie->start();
    _zoom = 1.0;
    _pan_offset = QPoint();
    return true;
}

QSize ImageViewer::_display_box() const {
    // The size the picture is shown at: the window's, or the 70% of the
    // screen it opens with while it has not been shown yet.
    if (isVisible())
        return size();
    const QScreen* screen = QGuiApplication::primaryScreen();
    // If there is no primary screen, the initial size is computed from 1920x1080.
    return initial_viewer_size(screen ? screen->availableGeometry().size() : QSize(1920, 1080));
}

void ImageViewer::_load_still_picture(const QString& file_path) {
    // ensure_decoder_ready reports 0 s after its first call, so only the first load shows setup
    // time.
    qCDebug(lc).noquote() << QString::asprintf("TIMING: image decoder ready in %.3fs", ensure_decoder_ready());
    // The bump comes before any early return, so every pending result of the previous load is
    // dropped from now on.
    ++_generation;
    _loaded_path = file_path;
    _zoom = 1.0;
    _pan_offset = QPoint();
    if (_show_prefetched(file_path))
        return;
    if (early_decode_running(file_path)) {
        // The start-up's head start is still decoding this picture: the window
        // and its controls are made, shown and painted meanwhile, and the
        // picture follows as soon as it is decoded.
        _pixmap = QPixmap();
        auto* watcher = new QFutureWatcher<void>(this);
        // The generation is captured so that, if the user navigated while the head start ran, the
        // finished signal decodes nothing.
        connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, file_path, generation = _generation] {
            watcher->deleteLater();
            if (generation == _generation)
                _decode_and_show(file_path);
        });
        watcher->setFuture(early_decode_finished(file_path));
        return;
    }
    _decode_and_show(file_path);
}

void ImageViewer::_decode_and_show(const QString& file_path) {
    QElapsedTimer timer;
    timer.start();
    // Decoded at the size it is shown (JPEGs exactly); the full resolution
    // follows in the background for zoom and copy.
    const QSize box = _display_box();
    // The head start is used only if it is for this file and covers this box. Otherwise the
    // picture is decoded here on the UI thread.
    std::optional<DecodedImage> early = take_early_decode(file_path, box);
    const DecodedImage decoded = early ? std::move(*early) : decode_fitted_picture(file_path, box);
    if (!decoded.ok()) {
        _show_error(decoded.error);
        return;
    }
    // full is set only when the decode was not reduced. For example, a 6000x4000 JPEG shown in a
    // 1344x756 box decodes at about 1134x756, so full stays null and the background decode
    // supplies it.
    PreparedPicture picture;
    picture.display = decoded.image;
    picture.size = decoded.full_size;
    if (!decoded.reduced())
        picture.full = decoded.image;
    _levels.set(picture);
    _pixmap = QPixmap::fromImage(picture.display);
    qCDebug(lc).noquote() << QString::asprintf("TIMING: image decode took %.3fs (%dx%d)", timer.nsecsElapsed() / 1e9,
                                               decoded.full_size.width(), decoded.full_size.height());
    _render();
    // Painted now, not at the window's next update turn (which waits up to
    // 5 ms), and before the full decode starts competing for the cores.
    repaint();
    // Neighbours are prefetched only after the full resolution is in hand, so those decodes never
    // compete with it.
    if (decoded.reduced())
        _start_full_decode(file_path);
    else
        _prefetch_neighbours();
}

// Only a finished prefetch is used. One still running is ignored here, and the picture is decoded
// in the foreground instead.
bool ImageViewer::_show_prefetched(const QString& file_path) {
    const auto found = _prefetched.constFind(file_path);
    if (found == _prefetched.cend() || !found->isFinished())
        return false;
    const PreparedPicture picture = found->result();
    if (!picture.ok())
        return false;  // decoded again in the foreground, which shows the error
    _levels.set(picture);
    _pixmap = QPixmap::fromImage(picture.display);
    qCDebug(lc).noquote() << QString::asprintf("TIMING: image decode took 0.000s (%dx%d), prefetched",
                                               picture.size.width(), picture.size.height());
    _render();
    _prefetch_neighbours();
    return true;
}

void ImageViewer::_start_full_decode(const QString& file_path) {
    const quint64 generation = _generation;
    // The box is captured now. The background decode prepares the levels for the box the picture
    // was first shown in.
    const QSize box = _display_box();
    auto* watcher = new QFutureWatcher<PreparedPicture>(this);
    connect(watcher, &QFutureWatcher<PreparedPicture>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != _generation)
            return;  // another file is shown by now
        const PreparedPicture picture = watcher->result();
        // A failed full decode leaves the reduced picture in place. _ensure_full decodes again on
        // demand for Copy Image.
        if (picture.full.isNull())
            return;
        _levels.set_full(picture.full, picture.mips);
        // Only a zoomed-in view is rendered again; at any other zoom the current canvas is kept.
        if (_zoom > 1.0)
            _render();
        _prefetch_neighbours();
    });
    watcher->setFuture(run_in_background([file_path, box] { return prepare_picture(file_path, box); }));
}

// Below two files there are no neighbours. Indices wrap both ways: with 5 files and index 0, the
// neighbour at -1 is ((0 - 1) % 5 + 5) % 5 = 4.
void ImageViewer::_prefetch_neighbours() {
    const int count = int(_file_list.size());
    if (count < 2)
        return;
    QStringList wanted;
    for (int delta : {1, -1}) {
        const QString path = _file_list[((_current_index + delta) % count + count) % count];
        // GIFs are skipped because they play as movies, and so is the picture on show. With two
        // files both deltas give the same path, and the contains check below starts it only once.
        if (is_image(path) && path_suffix(path).toLower() != QLatin1String(".gif") && path != _loaded_path)
            wanted.append(path);
    }
    // At most the two neighbours are held besides the picture on show.
    for (auto it = _prefetched.begin(); it != _prefetched.end();)
        it = wanted.contains(it.key()) ? std::next(it) : _prefetched.erase(it);
    const QSize box = _display_box();
    for (const QString& path : wanted)
        if (!_prefetched.contains(path))
            _prefetched.insert(path, run_in_background([path, box] { return prepare_picture(path, box); }));
}

// Does nothing without a picture or once the full resolution is there. Otherwise the full
// resolution is decoded synchronously on the UI thread, with no box.
void ImageViewer::_ensure_full() {
    if (_levels.empty() || _levels.has_full())
        return;
    // Copy Image before the background decode is done: decode here.
    const DecodedImage decoded = decode_still_picture(_loaded_path);
    // On failure _levels keeps what it had, so the copy falls back to the best level available.
    if (decoded.ok()) {
        _levels.set_full(decoded.image, {});
    }
}

void ImageViewer::_show_error(const QString& error) {
    // The picture that failed replaces the earlier one: a later render or
    // Copy Image must not bring back a picture of another file.
    _levels.clear();
    _pixmap = QPixmap();
    // The label covers the whole window so the error text is centred.
    _label->setGeometry(rect());
    _label->setStyleSheet(ERROR_STYLE);
    _label->setText(QStringLiteral("Error loading image:\n") + error);
}

void ImageViewer::_render(bool force_smooth) {
    const int w = std::max(width(), 1), h = std::max(height(), 1);
    // Made at the window's size even before there is a picture: the first
    // picture then lands in memory that is already there.
    if (_canvas.size() != QSize(w, h))
        _canvas = allocate_image({w, h}, QImage::Format_RGB32);
    if (_levels.empty())
        return;
    // Fast scaling while a manual resize drags, smooth otherwise. The mouse release after a resize
    // forces one smooth render.
    const bool smooth = force_smooth || !_resize_active;
    _label->clear();  // lets the canvas be painted again in place
    _levels.render(_canvas, _zoom, _pan_offset, smooth);
    _label->setGeometry(0, 0, w, h);
    _label->setPixmap(QPixmap::fromImage(_canvas));
}

void ImageViewer::_fit_movie() {
    if (_movie)
        _movie->setScaledSize(fit_size(_movie_size.width(), _movie_size.height(), width(), height()));
}

void ImageViewer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _reposition_fs_btn();
    _raise_grab_handle();
    _label->setGeometry(rect());
    if (_movie)
        _fit_movie();
    else
        _render();
}

void ImageViewer::_navigate(int delta) {
    const int count = int(_file_list.size());
    if (count == 0)
        return;
    // Wraps around: with 5 files, index 4 plus 1 gives 0.
    _current_index = ((_current_index + delta) % count + count) % count;
    _load_image(_file_list[_current_index]);
}

// _is_fullscreen is kept by hand, and Escape relies on it to leave full screen instead of closing.
void ImageViewer::_toggle_fullscreen() {
    if (_is_fullscreen) {
        showNormal();
        _is_fullscreen = false;
    } else {
        showFullScreen();
        _is_fullscreen = true;
    }
}

void ImageViewer::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_D:
        _navigate(1);
        break;
    case Qt::Key_Left:
    case Qt::Key_A:
        _navigate(-1);
        break;
    case Qt::Key_Escape:
        if (_is_fullscreen)
            _toggle_fullscreen();
        else
            close();
        break;
    case Qt::Key_F:
        _toggle_fullscreen();
        break;
    // R resets zoom and pan to fit the window.
    case Qt::Key_R:
        _zoom = 1.0;
        _pan_offset = QPoint();
        _render();
        break;
    case Qt::Key_S:
        emit request_slideshow();
        break;
    case Qt::Key_G:
        emit request_grid();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ImageViewer::wheelEvent(QWheelEvent* event) {
    // One step per event, whatever its size; a horizontal scroll zooms out.
    if (event->angleDelta().y() > 0)
        _zoom = std::min(_zoom * ZOOM_STEP, ZOOM_MAX);
    else
        _zoom = std::max(_zoom / ZOOM_STEP, ZOOM_MIN);
    _render();
}

void ImageViewer::mousePressEvent(QMouseEvent* event) {
    // The resize handling gets the press first. A Manual result marks a drag so renders use fast
    // scaling until release.
    const PressResult result = _resize_mouse_press(event);
    if (taken(result)) {
        _resize_active = result == PressResult::Manual;
        return;
    }
    const QPoint global = event->globalPosition().toPoint();
    if (event->button() == Qt::LeftButton) {
        _drag_start = global;
        _drag_start_offset = _pan_offset;
    } else if (event->button() == Qt::RightButton) {
        _show_context_menu(global);
    }
}

void ImageViewer::mouseMoveEvent(QMouseEvent* event) {
    if (_resize_mouse_move(event))
        return;
    if (_drag_start && _drag_start_offset) {
        // The pan follows the mouse from where the press started. With a start offset of (10,0)
        // and a move of (30,-5), the offset becomes (40,-5).
        _pan_offset = *_drag_start_offset + (event->globalPosition().toPoint() - *_drag_start);
        _render();
    }
}

void ImageViewer::mouseReleaseEvent(QMouseEvent* event) {
    // Cleared before the release is handled, so the closing render after a resize is smooth.
    const bool was_resizing = _resize_active;
    _resize_active = false;
    if (_resize_mouse_release(event)) {
        if (was_resizing)
            _render(true);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        _drag_start.reset();
        _drag_start_offset.reset();
    }
}

void ImageViewer::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        _toggle_fullscreen();
}

QString ImageViewer::info_text() const { return list_position_text(_file_list.size(), _current_index); }

void ImageViewer::_show_context_menu(const QPoint& pos) {
    QMenu menu(this);
    menu.setStyleSheet(VIEWER_MENU_STYLE);
    menu.addAction("Copy Image", this, &ImageViewer::_copy_to_clipboard);
    menu.addAction("Open File Location", this, &ImageViewer::_open_file_location);
    menu.addSeparator();
    menu.addAction(info_text())->setEnabled(false);
    menu.exec(pos);
}

void ImageViewer::_copy_to_clipboard() {
    // A null pixmap means an animation, an error or no picture, and then nothing is copied.
    if (_pixmap.isNull())
        return;
    // The full resolution is made available first so the clipboard does not get the display-sized
    // level.
    _ensure_full();
    QGuiApplication::clipboard()->setImage(_levels.best());
}

void ImageViewer::_open_file_location() {
    const QString file = current_file();
    if (file.isEmpty())
        return;
    const RevealCommand command = reveal_command(file);
    QProcess::startDetached(command.program, command.arguments);
}

void ImageViewer::_stop_movie() {
    if (!_movie)
        return;
    _movie->stop();
    _label->clear();
    // deleteLater, because the movie may still be delivering a frame to the label; the QPointer
    // member becomes null as well.
    _movie->deleteLater();
    _movie = nullptr;
}

void ImageViewer::_center_on_screen() { center_on_primary_screen(this); }

void ImageViewer::closeEvent(QCloseEvent* event) {
    _stop_movie();
    _unregister_viewer();
    emit closed();
    QWidget::closeEvent(event);
}

void ImageViewer::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void ImageViewer::dropEvent(QDropEvent* event) {
    const QStringList files = dropped_media_files(event->mimeData()->urls());
    if (!files.isEmpty())
        _convert_to_grid(files);
}

// The current file comes first, followed by the dropped files, and the grid replaces this viewer.
void ImageViewer::_convert_to_grid(const QStringList& new_files) {
    QStringList combined;
    if (const QString current = current_file(); !current.isEmpty())
        combined.append(current);
    combined += new_files;
    qCInfo(lc).noquote() << QStringLiteral("CONVERT_TO_GRID: %1 files").arg(combined.size());
    replace_viewer_with_grid(this, this, combined, QString());
}

}  // namespace skava
