#pragma once
// A still picture at the sizes a viewer paints it from: a display-sized copy
// (decoded reduced, so the window shows at once), the full resolution once it
// has been decoded, and halvings of it. Rendering takes the smallest level
// that still holds enough pixels and scales only the part that is visible,
// so zooming and panning cost the window's size, not the picture's.

#include <QImage>
#include <QPoint>
#include <QSize>

#include <vector>

namespace skava {

// Everything decoded for one picture file, made off the UI thread.
struct PreparedPicture {
    QImage display;             // at least the picture fitted into the display box
    QImage full;                // full resolution (null while not decoded)
    std::vector<QImage> mips;   // halvings of full, largest first
    QSize size;                 // the picture's own size
    QString error;

    bool ok() const { return !display.isNull(); }
};

// Decodes a picture for a viewer: full resolution, a display copy for the box
// and halvings down to it (for prefetching and the background decode).
PreparedPicture prepare_picture(const QString& path, QSize display_box);

// Halvings of a picture until the next would be smaller than the box's fit.
std::vector<QImage> make_mips(const QImage& full, QSize display_box);

class PictureLevels {
public:
    void clear();
    void set(const PreparedPicture& picture);
    void set_full(QImage full, std::vector<QImage> mips);

    bool empty() const { return _display.isNull(); }
    bool has_full() const { return !_full.isNull(); }
    QSize picture_size() const { return _size; }
    // The full resolution when decoded, else the display copy.
    const QImage& best() const { return has_full() ? _full : _display; }

    // Paints the picture fitted into the canvas, times zoom, centred and
    // shifted by pan, on black. `smooth` false scales with the fast method.
    void render(QImage& canvas, double zoom, QPoint pan, bool smooth);

private:
    const QImage& level_for(int displayed_width) const;

    QImage _display;
    QImage _full;
    std::vector<QImage> _mips;
    QSize _size;
    // The last whole-picture smooth scale, reused while only the pan changes.
    qint64 _scaled_key = 0;
    QImage _scaled;
};

}  // namespace skava
