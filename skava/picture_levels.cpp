/*
 * Builds and paints the several sizes of one still picture. prepare_picture decodes the file and
 * derives halvings with make_mips, using the smallest halving as the display copy. PictureLevels
 * holds those images. render picks the narrowest adequate level with level_for; it then either
 * scales the whole picture once into a cached image or draws only the visible rectangle straight
 * onto the canvas.
 */
#include "skava/picture_levels.h"

#include "skava/image_decode.h"
#include "skava/utils.h"

#include <QPainter>

namespace skava {

std::vector<QImage> make_mips(const QImage& full, QSize display_box) {
    std::vector<QImage> mips;
    // needed is the picture fitted into the box; halving stops before either side would fall below
    // it.
    const QSize needed = fit_size(full.width(), full.height(), display_box.width(), display_box.height());
    QImage level = full;
    // Example: 4000x3000 fitted to 1000x750 gives halvings 2000x1500 and 1000x750, then stops
    // because 500 < 1000. The width >= 2 test ends the loop at width 1 even if needed is zero.
    while (level.width() / 2 >= needed.width() && level.height() / 2 >= needed.height() && level.width() >= 2) {
        level = level.scaled(level.width() / 2, level.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        mips.push_back(level);
    }
    return mips;
}

PreparedPicture prepare_picture(const QString& path, QSize display_box) {
    DecodedImage decoded = decode_still_picture(path);
    // A failed decode keeps the size and the error but returns null images, so ok() is false.
    if (!decoded.ok())
        return {QImage(), QImage(), {}, decoded.full_size, decoded.error};
    PreparedPicture picture;
    picture.size = decoded.full_size;
    picture.full = decoded.image;
    picture.mips = make_mips(picture.full, display_box);
    // The last halving is the smallest, the closest to the box; with no halvings the full image
    // serves as the display copy.
    picture.display = picture.mips.empty() ? picture.full : picture.mips.back();
    return picture;
}

// Resets every member, including the cached scale and its key.
void PictureLevels::clear() { *this = PictureLevels(); }

void PictureLevels::set(const PreparedPicture& picture) {
    // Clearing first also drops _scaled and its key, so nothing of the previous picture survives.
    clear();
    _display = picture.display;
    _full = picture.full;
    _mips = picture.mips;
    _size = picture.size;
}

// Leaves _display, _size and the cached scale untouched; only the full resolution and its halvings
// are replaced.
void PictureLevels::set_full(QImage full, std::vector<QImage> mips) {
    _full = std::move(full);
    _mips = std::move(mips);
}

const QImage& PictureLevels::level_for(int displayed_width) const {
    // The smallest image that still has at least as many pixels as shown.
    const QImage* best = &this->best();
    auto consider = [&](const QImage& level) {
        // Among non-null images at least displayed_width wide, keeps the narrowest; when none is
        // narrower than best(), best() is returned even if it is narrower than displayed_width.
        if (!level.isNull() && level.width() >= displayed_width && level.width() < best->width())
            best = &level;
    };
    consider(_display);
    // Halvings are considered only while the full image is present, since they were made from it.
    if (has_full())
        for (const QImage& level : _mips)
            consider(level);
    return *best;
}

void PictureLevels::render(QImage& canvas, double zoom, QPoint pan, bool smooth) {
    canvas.fill(Qt::black);
    if (empty())
        return;
    const int w = canvas.width(), h = canvas.height();
    const QSize fitted = fit_size(_size.width(), _size.height(), w, h);
    // The drawn size. For example, a 4000x3000 picture on an 800x600 canvas fits to 800x600, and
    // zoom 2 gives 1600x1200.
    const int fw = int(fitted.width() * zoom), fh = int(fitted.height() * zoom);
    if (fw <= 0 || fh <= 0)
        return;
    const QImage& source = level_for(fw);
    QPainter painter(&canvas);
    // floor_div centres with rounding towards minus infinity, so a gap of -1601 halves to -801
    // rather than -800.
    const QRect target(floor_div(w - fw, 2) + pan.x(), floor_div(h - fh, 2) + pan.y(), fw, fh);
    if (smooth && canvas.rect().contains(target)) {
        // The whole picture shows: one smooth scale, kept while only the pan changes.
        const qint64 key = source.cacheKey() ^ (qint64(fw) << 32) ^ fh;
        if (_scaled.isNull() || key != _scaled_key) {
            _scaled = source.scaled(fw, fh, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            _scaled_key = key;
        }
        painter.drawImage(floor_div(w - _scaled.width(), 2) + pan.x(), floor_div(h - _scaled.height(), 2) + pan.y(),
                          _scaled);
        return;
    }
    // Only the visible part, scaled straight onto the canvas.
    const QRect visible = target.intersected(canvas.rect());
    if (visible.isEmpty())
        return;
    // Source pixels per drawn pixel. For example, a 2000-wide level drawn 1600 wide gives 1.25, so
    // a visible part starting 100 drawn pixels into the target starts 125 source pixels in.
    const double sx = double(source.width()) / fw, sy = double(source.height()) / fh;
    const QRectF from((visible.x() - target.x()) * sx, (visible.y() - target.y()) * sy, visible.width() * sx,
                      visible.height() * sy);
    // With smooth false, Qt's fast scaling is used for this partial draw.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter.drawImage(QRectF(visible), source, from);
}

}  // namespace skava
