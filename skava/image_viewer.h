#pragma once
// The borderless black window that shows one picture at a time, fitted to the
// window, and steps through a list of pictures (by default every image of the
// file's folder in natural order). GIFs play as animations.

#include "skava/picture_levels.h"
#include "skava/resizable.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QMovie;

namespace skava {

class ImageViewer : public QWidget, public ResizeMixin {
    Q_OBJECT

public:
    explicit ImageViewer(const QString& file_path = {}, const QStringList& file_list = {},
                         QWidget* parent = nullptr);
    ~ImageViewer() override;

    // The entry of the list at the current index, or an empty text.
    QString current_file() const;
    QStringList _get_file_paths() const override;

    void _load_image(const QString& file_path);
    void _render(bool force_smooth = false);
    void _navigate(int delta);
    void _toggle_fullscreen() override;
    void _stop_movie();
    void _center_on_screen();
    void _show_context_menu(const QPoint& pos);
    void _copy_to_clipboard();
    void _open_file_location();

    // Replaces this viewer by a grid of its file and the dropped ones.
    void _convert_to_grid(const QStringList& new_files);

    // The disabled information item of the context menu.
    QString info_text() const;

    QLabel* _label = nullptr;
    // The still picture as first shown (display-sized for a large one; the full
    // resolution is in _levels); null while an animation plays, after an
    // error, and before any picture was decoded.
    QPixmap _pixmap;
    QPointer<QMovie> _movie;
    QSize _movie_size{1, 1};
    double _zoom = 1.0;
    QPoint _pan_offset;
    std::optional<QPoint> _drag_start;
    std::optional<QPoint> _drag_start_offset;
    bool _is_fullscreen = false;
    QStringList _file_list;
    int _current_index = 0;
    bool _resize_active = false;
    // The picture at the sizes it is painted from; decoding goes on in the
    // background (the full resolution, then the neighbours in the list).
    PictureLevels _levels;

    static constexpr double ZOOM_STEP = 1.15;
    static constexpr double ZOOM_MIN = 0.1;
    static constexpr double ZOOM_MAX = 20.0;

signals:
    void closed();
    void request_slideshow();
    void request_grid();

protected:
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

private:
    bool _show_prefetched(const QString& file_path);
    void _start_full_decode(const QString& file_path);
    void _prefetch_neighbours();
    QSize _display_box() const;
    void _ensure_full();

    QImage _canvas;          // reused by every render
    quint64 _generation = 0; // bumped by every load; late results of older loads are dropped
    QString _loaded_path;
    QHash<QString, QFuture<PreparedPicture>> _prefetched;

    bool _try_load_movie(const QString& file_path);
    void _load_still_picture(const QString& file_path);
    void _decode_and_show(const QString& file_path);
    void _show_error(const QString& error);
    void _fit_movie();
};

}  // namespace skava
