/*
 * Plays videos one at a time in a frameless black window, steps through a list with the keys, and
 * turns into a grid when media files are dropped on it. The constructor builds the video surface
 * and a hidden error label, wires the media player's status and error signals, then settles the
 * list and index and starts the first file. Navigation, key handling and the menu all go through
 * _play_file and share the _file_list, _current_index, _paused and _loop state. Closing or
 * converting stops the player before the window goes away.
 */
#include "skava/video_player.h"

#include "skava/grid_view.h"
#include "skava/log.h"
#include "skava/utils.h"
#include "skava/viewers.h"

#include <QAudioOutput>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <algorithm>

namespace skava {

namespace {

// A key press moves the volume twice as far as one wheel event; both are fractions of the 0 to 1
// range.
constexpr double KEY_VOLUME_STEP = 0.1;
constexpr double WHEEL_VOLUME_STEP = 0.05;

// The file's absolute path with links resolved (the path itself when it does not exist).
QUrl source_url(const QString& file_path) {
    const QFileInfo info(file_path);
    // Resolving links gives two paths to one file the same URL, which lets _play_file spot a
    // repeat; canonicalFilePath is empty for a missing file, hence the absolute fallback.
    const QString canonical = info.canonicalFilePath();
    return QUrl::fromLocalFile(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

}  // namespace

VideoPlayer::VideoPlayer(const QString& file_path, const QStringList& file_list, bool loop, QWidget* parent)
    : VideoWindow(parent), _loop(loop) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet("background-color: black;");
    setMinimumSize(200, 200);

    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    _video_widget = new QVideoWidget(this);
    _video_widget->setStyleSheet("background-color: black;");
    // Mouse events pass through the video surface to the window, so clicks pause and presses reach
    // the resize handling.
    _video_widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    _layout->addWidget(_video_widget);
    _error_label = new QLabel(this);
    _error_label->setAlignment(Qt::AlignCenter);
    _error_label->setStyleSheet("color: #ff4444; font-size: 14px; background: black;");
    _error_label->hide();
    _layout->addWidget(_error_label);

    _player = new QMediaPlayer(this);
    _audio = new QAudioOutput(this);
    _player->setAudioOutput(_audio);
    _player->setVideoOutput(_video_widget);
    _audio->setVolume(1.0);
    // Starts at full volume but muted, so pressing M plays at full level unless the volume was
    // changed meanwhile.
    _audio->setMuted(true);

    // Kept as given, with index 0, when file_path is empty; otherwise replaced below.
    _file_list = file_list;
    _resize_init(this);
    setAcceptDrops(true);
    // Connected before the first file starts, so status and error signals from that first load
    // reach the slots.
    connect(_player, &QMediaPlayer::mediaStatusChanged, this, &VideoPlayer::_on_status_changed);
    connect(_player, &QMediaPlayer::errorOccurred, this, &VideoPlayer::_on_error);

    if (!file_path.isEmpty()) {
        // With no given list this is every video of the file's folder; an opened file that is not
        // found lands at index 0.
        const ViewerList list = viewer_list_for(file_path, file_list, is_video);
        _file_list = list.files;
        _current_index = list.index;
        _play_file(file_path);
    }

    size_viewer_to_screen(this);
    _create_fullscreen_btn();
    _keep_grab_handle_above_video();
    QTimer::singleShot(200, this, [this] { _safe_reshow_btn_bar(); });
}

VideoPlayer::~VideoPlayer() = default;

QObject* VideoPlayer::_audio_output() const { return _audio; }

QStringList VideoPlayer::_get_file_paths() const { return current_or_first(_file_list, _current_index); }

QString VideoPlayer::current_file() const {
    if (_current_index >= 0 && _current_index < _file_list.size())
        return _file_list[_current_index];
    return {};
}

void VideoPlayer::_play_file(const QString& file_path) {
    _error_label->hide();
    _video_widget->show();
    const QUrl url = source_url(file_path);
    if (_player->source() == url)
        _player->setPosition(0);  // the same file again: start it over
    else
        _player->setSource(url);
    _player->play();
    // _paused mirrors only the calls made here and in _toggle_pause, and the menu text reads it.
    _paused = false;
}

void VideoPlayer::_navigate(int delta) {
    const int count = int(_file_list.size());
    if (count == 0)
        return;
    // Wraps both ways: with 5 files, index 0 and delta -1 give ((-1 % 5) + 5) % 5 = 4, and index 4
    // with delta 1 gives 0; adding count turns C++'s negative remainder into a valid index.
    _current_index = ((_current_index + delta) % count + count) % count;
    _play_file(_file_list[_current_index]);
}

void VideoPlayer::_on_status_changed(QMediaPlayer::MediaStatus status) {
    if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)
        _keep_grab_handle_above_video();  // the surface may be new
    if (status != QMediaPlayer::EndOfMedia)
        return;
    // _loop is read when the end arrives, so toggling it from the menu affects the file already
    // playing.
    if (_loop) {
        _player->setPosition(0);
        _player->play();
    } else {
        emit playback_finished();
    }
}

void VideoPlayer::_on_error(QMediaPlayer::Error, const QString& error_string) {
    // The backend often reports one failure twice, the cause first ("Could not
    // determine type of stream.") and then a generic "Internal data stream
    // error.": the first report stays until the next file is played.
    if (!_error_label->isHidden())
        return;
    // The video surface is hidden so that the label fills the window in its place.
    _video_widget->hide();
    _error_label->setText(QStringLiteral("Playback error:\n") + error_string);
    _error_label->show();
}

void VideoPlayer::_toggle_pause() {
    if (_paused) {
        _player->play();
        _paused = false;
    } else {
        _player->pause();
        _paused = true;
    }
}

void VideoPlayer::_toggle_loop() { _loop = !_loop; }

void VideoPlayer::_toggle_fullscreen() {
    if (_is_fullscreen) {
        showNormal();
        _is_fullscreen = false;
    } else {
        showFullScreen();
        _is_fullscreen = true;
    }
}

// The sum is clamped: at 0.95 a key step up gives 1.05 and stores 1.0; at 0.02 a wheel step down
// stores 0 rather than -0.03.
void VideoPlayer::change_volume(double delta) {
    // Changing the volume never unmutes.
    _audio->setVolume(float(std::clamp(double(_audio->volume()) + delta, 0.0, 1.0)));
}

void VideoPlayer::_center_on_screen() { center_on_primary_screen(this); }

void VideoPlayer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A zero timer runs the raise after the pending show handling has finished.
    QTimer::singleShot(0, this, [this] { _keep_grab_handle_above_video(); });
}

void VideoPlayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _reposition_fs_btn();
    _raise_grab_handle();
}

void VideoPlayer::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
        _toggle_pause();
        break;
    case Qt::Key_Right:
    case Qt::Key_D:
        _navigate(1);
        break;
    case Qt::Key_Left:
    case Qt::Key_A:
        _navigate(-1);
        break;
    case Qt::Key_Escape:
        // Escape first leaves full screen; only a windowed player closes.
        if (_is_fullscreen)
            _toggle_fullscreen();
        else
            close();
        break;
    case Qt::Key_F:
        _toggle_fullscreen();
        break;
    case Qt::Key_Up:
        change_volume(KEY_VOLUME_STEP);
        break;
    case Qt::Key_Down:
        change_volume(-KEY_VOLUME_STEP);
        break;
    case Qt::Key_M:
        _audio->setMuted(!_audio->isMuted());
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void VideoPlayer::wheelEvent(QWheelEvent* event) {
    // Only the sign of the vertical delta counts, so each wheel event moves one step whatever its
    // size.
    change_volume(event->angleDelta().y() > 0 ? WHEEL_VOLUME_STEP : -WHEEL_VOLUME_STEP);
}

void VideoPlayer::mousePressEvent(QMouseEvent* event) {
    // The resize handling sees the press first; a press it takes neither pauses nor opens the
    // menu.
    if (taken(_resize_mouse_press(event)))
        return;
    if (event->button() == Qt::LeftButton)
        _toggle_pause();
    else if (event->button() == Qt::RightButton)
        _show_context_menu(event->globalPosition().toPoint());
}

void VideoPlayer::mouseMoveEvent(QMouseEvent* event) { _resize_mouse_move(event); }

void VideoPlayer::mouseReleaseEvent(QMouseEvent* event) { _resize_mouse_release(event); }

void VideoPlayer::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        _toggle_fullscreen();
}

QStringList VideoPlayer::menu_texts() const {
    // Separators sit at positions 2 and 4; _show_context_menu reads these texts by position, so
    // the order here must match it there.
    return {_paused ? "Resume" : "Pause", _loop ? "Loop: ON" : "Loop: OFF", QString(), "Open File Location",
            QString(), list_position_text(_file_list.size(), _current_index)};
}

void VideoPlayer::_show_context_menu(const QPoint& pos) {
    const QStringList texts = menu_texts();
    QMenu menu(this);
    menu.setStyleSheet(VIEWER_MENU_STYLE);
    menu.addAction(texts[0], this, &VideoPlayer::_toggle_pause);
    menu.addAction(texts[1], this, &VideoPlayer::_toggle_loop);
    menu.addSeparator();
    menu.addAction(texts[3], this, &VideoPlayer::_open_file_location);
    menu.addSeparator();
    // The position item is only information and triggers nothing.
    menu.addAction(texts[5])->setEnabled(false);
    menu.exec(pos);
}

void VideoPlayer::_open_file_location() {
    const QString file = current_file();
    if (file.isEmpty())
        return;
    const RevealCommand command = reveal_command(file);
    // Started detached with separate arguments, so the file manager outlives this window.
    QProcess::startDetached(command.program, command.arguments);
}

void VideoPlayer::closeEvent(QCloseEvent* event) {
    _unregister_viewer();
    // Stopped before closed is emitted, so playback has ended by the time listeners react.
    _player->stop();
    emit closed();
    QWidget::closeEvent(event);
}

void VideoPlayer::dragEnterEvent(QDragEnterEvent* event) {
    // Any URL drag is accepted here; dropEvent filters for media and does nothing when none is
    // found.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void VideoPlayer::dropEvent(QDropEvent* event) {
    const QStringList files = dropped_media_files(event->mimeData()->urls());
    if (!files.isEmpty())
        _convert_to_grid(files);
}

void VideoPlayer::_convert_to_grid(const QStringList& new_files) {
    QStringList combined;
    // The current video leads the grid and the dropped files follow; an empty list contributes
    // nothing.
    if (const QString current = current_file(); !current.isEmpty())
        combined.append(current);
    combined += new_files;
    qCInfo(lc).noquote() << QStringLiteral("VIDEO CONVERT_TO_GRID: %1 files").arg(combined.size());
    _player->stop();  // before anything is hidden, so the sound ends with the picture
    replace_viewer_with_grid(this, this, combined, QStringLiteral("VIDEO "));
}

}  // namespace skava
