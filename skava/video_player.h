#pragma once
// The borderless black window that plays one video at a time, filling the
// window, and steps through a list of videos (by default every video of the
// file's folder in natural order). It starts muted at full volume and loops
// unless looping is switched off in its menu.

#include "skava/media.h"
#include "skava/resizable.h"

#include <QMediaPlayer>
#include <QStringList>
#include <QWidget>

class QAudioOutput;
class QLabel;
class QVBoxLayout;
class QVideoWidget;

namespace skava {

class VideoPlayer : public VideoWindow, public ResizeMixin {
    Q_OBJECT

public:
    explicit VideoPlayer(const QString& file_path = {}, const QStringList& file_list = {}, bool loop = true,
                         QWidget* parent = nullptr);
    ~VideoPlayer() override;

    QString current_file() const;
    QStringList _get_file_paths() const override;
    void _play_file(const QString& file_path);
    void _navigate(int delta);
    void _toggle_pause();
    void _toggle_loop();
    void _toggle_fullscreen() override;
    void _show_context_menu(const QPoint& pos);
    void _open_file_location();
    void _on_status_changed(QMediaPlayer::MediaStatus status);
    void _on_error(QMediaPlayer::Error error, const QString& error_string);
    void _convert_to_grid(const QStringList& new_files);
    void _center_on_screen();

    // Volume steps: keys change it by 0.1, the wheel by 0.05, within 0 to 1.
    void change_volume(double delta);

    // The texts of the context menu's items, in order ("" for a separator).
    QStringList menu_texts() const;

    QObject* _audio_output() const override;

    QVBoxLayout* _layout = nullptr;
    QVideoWidget* _video_widget = nullptr;
    QLabel* _error_label = nullptr;
    QMediaPlayer* _player = nullptr;
    QAudioOutput* _audio = nullptr;
    bool _loop = true;
    bool _paused = false;
    bool _is_fullscreen = false;
    QStringList _file_list;
    int _current_index = 0;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

}  // namespace skava
