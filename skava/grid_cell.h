#pragma once
// One cell of a grid: a black frame showing one file fitted inside it (a
// still picture, a GIF that keeps playing, or a silent video that loops),
// with a small remove button at its top centre. The cell never takes the
// keyboard focus; its mouse events go to the grid.

#include "skava/image_decode.h"

#include <QFrame>
#include <QPixmap>
#include <QPointer>
#include <QSize>

class QLabel;
class QMovie;
class QPushButton;

namespace skava {

class GridView;
class MediaPlayback;

extern const QString REMOVE_BTN_STYLE;

class GridCell : public QFrame {
    Q_OBJECT

public:
    GridCell(int index, const QString& file_path, double aspect, QWidget* parent);
    ~GridCell() override;

    void _setup_image();
    void _setup_video();
    void cleanup();

    // Drops the media part (label, video surface, player references) before
    // another file is set up in this cell.
    void clear_media();

    // Scales the kept picture into the cell with the given quality.
    void render_still(Qt::TransformationMode mode);
    // Decodes the picture again, larger, when the cell has grown past what it
    // holds (and the first time, once the cell has a size).
    void ensure_resolution();

    // Puts the remove button at the cell's top centre (on the screen when it floats).
    void place_remove_button();
    // Fits the media part to the cell's current size after it was rebuilt
    // inside an already visible cell.
    void refit_media();

    int index;
    QString file_path;
    double aspect;
    QLabel* _label = nullptr;
    QPointer<QMovie> _movie;
    QSize _movie_size;
    QPixmap _pixmap;       // decoded at the size the cell needs, not beyond the picture's
    QSize _picture_size;   // the picture's own size
    MediaPlayback* _media = nullptr;  // a video cell's playback (muted), its surface filling the cell
    QPointer<QPushButton> _remove_btn;
    bool _remove_btn_floating = false;

signals:
    void remove_requested(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void _apply_decoded(const DecodedImage& decoded);
    bool _wants_still = false;
    QSize _decoding_for;         // the size a running decode was asked for
    quint64 _decode_generation = 0;

    void _on_remove();
    bool _try_movie();
    GridView* grid() const;
};

}  // namespace skava
