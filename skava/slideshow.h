#pragma once
// The full-screen slideshow: shows the images and videos of a list one after
// another, each image for a fixed interval and each video to its end, and
// starts over after the last entry until the user closes it.

#include <QPixmap>
#include <QStringList>
#include <QWidget>

class QLabel;
class QStackedLayout;
class QTimer;

namespace skava {

class MediaPlayback;

class SlideshowView : public QWidget {
    Q_OBJECT

public:
    explicit SlideshowView(const QStringList& file_paths, int interval = 5, const QString& order = "sequential",
                           QWidget* parent = nullptr);
    ~SlideshowView() override;

    void _show_current();
    void _show_image(const QString& path);
    void _render_image();
    void _play_video(const QString& path);
    void _on_video_ended();
    void _advance();
    void _toggle_pause();
    void change_volume(double delta);

    QStringList _file_paths;
    int _interval;
    QString _order;
    int _current_index = 0;
    bool _paused = false;
    bool _is_video_playing = false;
    QStackedLayout* _stack = nullptr;
    QLabel* _image_label = nullptr;
    MediaPlayback* _media = nullptr;  // null when videos cannot play (logged)
    QTimer* _timer = nullptr;
    QPixmap _pixmap;

signals:
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool _closed_emitted = false;
};

}  // namespace skava
