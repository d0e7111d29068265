#pragma once
// The one place where still pictures are decoded: the image viewer, grid cells
// and the slideshow all go through decode_still_picture, so how pictures are
// decoded can change here alone.

#include <QImage>
#include <QSize>
#include <QString>

class QMovie;

namespace skava {

// Largest decoded picture we accept, in bytes of 32-bit pixels (about 268
// megapixels). Headers that claim more are refused before anything is allocated.
inline constexpr qint64 MAX_DECODED_BYTES = qint64(1) << 30;

struct DecodedImage {
    QImage image;   // RGB32 or ARGB32_Premultiplied: paints without conversion
    QString error;  // the decoder's own text when decoding failed

    bool ok() const { return !image.isNull(); }
};

// Prepares the image decoder at its first use (plugins, allocation limit).
// Returns the seconds this call took (0 after the first).
double ensure_decoder_ready();

// Decodes the first frame of a picture file, as stored: no orientation tag is applied.
DecodedImage decode_still_picture(const QString& file_path);

// The pixel size a picture's header claims, without decoding; invalid on failure.
QSize read_image_size(const QString& file_path);

// Native size of an animation, each side at least 1.
QSize _movie_native_size(QMovie* movie, const QString& file_path);

}  // namespace skava
