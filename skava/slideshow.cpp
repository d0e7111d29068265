/*
 * Shows a list of image and video files full screen, one at a time, looping back to the first
 * after the last. Two pages share a stacked layout: a label that holds a pre-scaled picture, and
 * an optional media surface for videos. Images advance when _timer fires and videos advance when
 * the media reports its end; both routes go through _advance and then _show_current, which read
 * and update _current_index. The "random" order is applied once, in the constructor. Keys and
 * mouse clicks drive pausing, stepping, volume and closing.
 */
#include "skava/slideshow.h"

#include "skava/image_decode.h"
#include "skava/media.h"
#include "skava/utils.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <random>

namespace skava {

namespace {

// Volume change for each Up or Down press, on the 0 to 1 scale; for example 0.95 plus this step is
// clamped to 1.0 by change_volume.
constexpr double VOLUME_STEP = 0.1;

// Prefers the canonical path so that two spellings of the same file give equal URLs for the
// comparison in _play_video. canonicalFilePath is empty for a missing file, so the absolute path
// is used in that case.
QUrl source_url(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return QUrl::fromLocalFile(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

}  // namespace

SlideshowView::SlideshowView(const QStringList& file_paths, int interval, const QString& order, QWidget* parent)
    : QWidget(parent), _file_paths(file_paths), _interval(interval), _order(order) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    // The widget deletes itself once it is closed, so holders must drop their pointer when closed
    // is emitted.
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet("background-color: black;");

    if (_order == QLatin1String("random")) {
        // Shuffled once: every pass plays the same order.
        std::mt19937 generator(std::random_device{}());
        std::shuffle(_file_paths.begin(), _file_paths.end(), generator);
    }

    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    // StackAll keeps both pages visible and only raises the current one, so switching between
    // image and video changes only which page is on top.
    _stack->setStackingMode(QStackedLayout::StackAll);
    _image_label = new QLabel(this);
    _image_label->setAlignment(Qt::AlignCenter);
    _image_label->setStyleSheet("background: black;");
    _image_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    _stack->addWidget(_image_label);
    // May return null. Every later use of _media is guarded, and without it videos go through the
    // image branch of _show_current.
    _media = make_media_playback(this);
    if (_media) {
        _media->surface()->setStyleSheet("background: black;");
        _stack->addWidget(_media->surface());
        _media->set_volume(1.0f);
        connect(_media, &MediaPlayback::media_ended, this, &SlideshowView::_on_video_ended);
    }

    _timer = new QTimer(this);
    connect(_timer, &QTimer::timeout, this, &SlideshowView::_advance);

    showFullScreen();
    if (!_file_paths.isEmpty())
        _show_current();
}

SlideshowView::~SlideshowView() = default;

// Every change of entry passes through here. The timer and any playing video are stopped first, so
// the previous entry's timer cannot fire for the new one.
void SlideshowView::_show_current() {
    if (_file_paths.isEmpty())
        return;
    _timer->stop();
    if (_media)
        _media->stop();
    _is_video_playing = false;
    const QString entry = _file_paths[_current_index];
    // A video gets no timer; it advances only through media_ended.
    if (is_video(entry) && _media) {
        _play_video(entry);
        _stack->setCurrentWidget(_media->surface());
        _is_video_playing = true;
    } else if (is_image(entry) || is_video(entry)) {
        _show_image(entry);  // a video that cannot play shows its error, for one interval
        _stack->setCurrentWidget(_image_label);
        // While paused, the picture is shown but the timer stays off; _toggle_pause starts it when
        // the show resumes.
        if (!_paused)
            _timer->start(_interval * 1000);
    }
}

void SlideshowView::_show_image(const QString& path) {
    const DecodedImage decoded = decode_still_picture(path);
    if (!decoded.ok()) {
        _pixmap = QPixmap();
        _image_label->setText("Error");
        return;
    }
    _pixmap = QPixmap::fromImage(decoded.image);
    _render_image();
}

void SlideshowView::_render_image() {
    if (_pixmap.isNull())
        return;
    // The picture is drawn onto a black canvas the size of the whole widget. For example, a
    // 4000x3000 picture in a 1920x1080 window is scaled to 1440x1080, and the 480 spare columns
    // are split by floor_div.
    const int w = width(), h = height();
    const QSize fitted = fit_size(_pixmap.width(), _pixmap.height(), w, h);
    // At least 1x1, since a widget that is not yet laid out may report a zero side.
    QPixmap canvas(std::max(w, 1), std::max(h, 1));
    canvas.fill(Qt::black);
    if (fitted.width() > 0 && fitted.height() > 0) {
        const QPixmap scaled = _pixmap.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&canvas);
        painter.drawPixmap(floor_div(w - scaled.width(), 2), floor_div(h - scaled.height(), 2), scaled);
    }
    _image_label->setPixmap(canvas);
}

void SlideshowView::_play_video(const QString& path) {
    const QUrl url = source_url(path);
    if (_media->source() == url)
        _media->rewind();  // the same video again (a one-entry show): from the start
    else
        _media->set_source(url);
    _media->play();
}

void SlideshowView::_on_video_ended() {
    _is_video_playing = false;
    if (!_paused)
        _advance();
}

void SlideshowView::_advance() {
    _timer->stop();
    if (_file_paths.isEmpty())
        return;
    // Wraps to 0 after the last entry, which makes the show loop; for example, index 4 of 5
    // becomes 0.
    _current_index = (_current_index + 1) % int(_file_paths.size());
    _show_current();
}

void SlideshowView::_toggle_pause() {
    _paused = !_paused;
    if (_paused) {
        _timer->stop();
        if (_is_video_playing)
            _media->pause();
        return;
    }
    // Resuming continues a video where it stopped, but an image's timer restarts from zero,
    // because QTimer::stop discards the time already elapsed.
    if (_is_video_playing)
        _media->play();
    else if (!_file_paths.isEmpty() && is_image(_file_paths[_current_index]))
        _timer->start(_interval * 1000);  // a full interval again
}

void SlideshowView::change_volume(double delta) {
    if (_media)
        _media->set_volume(float(std::clamp(double(_media->volume()) + delta, 0.0, 1.0)));
}

void SlideshowView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        break;
    case Qt::Key_Space:
        _toggle_pause();
        break;
    case Qt::Key_Right:
    case Qt::Key_D:
        _advance();
        break;
    case Qt::Key_Left:
    case Qt::Key_A:
        if (!_file_paths.isEmpty()) {
            const int count = int(_file_paths.size());
            // Steps back two and lets _advance step forward one, so it reuses _advance's display
            // path. The double modulo keeps the index non-negative: index 0 of 5 gives (-2 % 5 +
            // 5) % 5 = 3, which is shown as 4, the last entry. With a single entry the index stays
            // 0.
            _current_index = ((_current_index - 2) % count + count) % count;
            _advance();
        }
        break;
    case Qt::Key_Up:
        change_volume(VOLUME_STEP);
        break;
    case Qt::Key_Down:
        change_volume(-VOLUME_STEP);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void SlideshowView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        _toggle_pause();
}

void SlideshowView::mouseDoubleClickEvent(QMouseEvent*) { close(); }

void SlideshowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only a still picture needs a new canvas at the new size, and it is rescaled from the stored
    // original rather than from the previous canvas.
    if (!_pixmap.isNull() && !_is_video_playing)
        _render_image();
}

void SlideshowView::closeEvent(QCloseEvent* event) {
    _timer->stop();
    if (_media)
        _media->stop();
    // The flag limits closed to one emission even if closeEvent runs again.
    if (!_closed_emitted) {
        _closed_emitted = true;
        emit closed();
    }
    QWidget::closeEvent(event);
}

}  // namespace skava
