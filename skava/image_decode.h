#pragma once
// The one place where still pictures are decoded: the image viewer, grid cells
// and the slideshow all go through decode_still_picture, so how pictures are
// decoded can change here alone. It is safe to call from worker threads.
//
// JPEGs are decoded by libjpeg-turbo straight into a paint-ready buffer, and
// at a reduced size by DCT scaling when the caller only needs to fill a box;
// every other format goes through QImageReader.

#include <QImage>
#include <QtConcurrent>
#include <QSize>
#include <QString>

#include <optional>

class QMovie;
class QThreadPool;

namespace skava {

// Largest decoded picture we accept, in bytes of 32-bit pixels (about 134
// megapixels; a 100-megapixel photo fits). Headers that claim more are refused
// before anything is allocated: filling a buffer of a gigabyte alone takes
// longer than a second here.
inline constexpr qint64 MAX_DECODED_BYTES = qint64(1) << 29;

struct DecodedImage {
    QImage image;     // RGB32 or ARGB32_Premultiplied: paints without conversion
    QSize full_size;  // the picture's own size; larger than image's when decoded reduced
    QString error;    // the decoder's own text when decoding failed

    bool ok() const { return !image.isNull(); }
    bool reduced() const { return ok() && image.size() != full_size; }
};

// Whether a header's size is beyond MAX_DECODED_BYTES, and the error shown then.
bool too_large(QSize size);
QString too_large_error(QSize size);

// Whether the file starts like a JPEG (its first three bytes).
bool looks_like_jpeg(const QString& path);

// A JPEG decoding scale, num/denom of each side (libjpeg's eighths).
struct DctScale {
    int num = 1;
    int denom = 1;
};

// The smallest DCT scaling whose result still covers the picture fitted into
// the box; 1/1 without a box.
DctScale choose_scaling(QSize full, QSize box);

// A JPEG decoded straight to the size it fills in `box`: decoded by DCT
// scaling to the next size up, and each band of rows shrunk on a second
// thread while the next is decoded, so neither the file nor the larger
// picture is ever held whole. Never enlarged. Nothing for what libjpeg
// cannot decode (such as CMYK), which the caller then leaves to
// decode_still_picture; an error for a header beyond MAX_DECODED_BYTES.
std::optional<DecodedImage> decode_jpeg_fitted(const QString& path, QSize box);

// Prepares the image decoder at its first use (plugins, allocation limit).
// Returns the seconds this call took (0 after the first).
double ensure_decoder_ready();

// Decodes the first frame of a picture file, as stored: no orientation tag is
// applied. With a valid box, the result may be smaller than the picture, but
// never smaller than the picture fitted into the box.
DecodedImage decode_still_picture(const QString& file_path, QSize fit_within = QSize());

// A picture decoded for showing it in `box`: JPEGs at exactly the size they
// fill in it (decode_jpeg_fitted), every other file as decode_still_picture
// decodes it for that box.
DecodedImage decode_fitted_picture(const QString& file_path, QSize box);

// A head start for the picture a start-up opens: the JPEG is decoded to the
// size it fills in a box guessed before the screen is known
// (decode_jpeg_fitted), on a thread that has a core to itself meanwhile,
// while the application object and the window are made and painted. Only
// JPEGs (libjpeg needs nothing from Qt's plugins, which may not be loaded
// yet); anything else is left to the normal load.
void start_early_decode(const QString& file_path, QSize guessed_box);

// For a thread the head start's decoder starts: keeps it off the core the
// decoder has to itself while it runs, on those the UI thread uses.
void keep_off_reserved_core();

// Whether a head start for this file is still decoding.
bool early_decode_running(const QString& file_path);

// Finishes when the head start for this file has its result (watch it with a
// QFutureWatcher on the UI thread); a default, finished future when there is
// no head start for this file.
QFuture<void> early_decode_finished(const QString& file_path);

// The head start's result when it is for this file and covers this box,
// waiting for it if it is still running; nothing otherwise (the head start
// is dropped either way, so it is used at most once).
std::optional<DecodedImage> take_early_decode(const QString& file_path, QSize box);

// The pixel size a picture's header claims, without decoding; invalid on failure.
QSize read_image_size(const QString& file_path);

// Native size of an animation, each side at least 1.
QSize _movie_native_size(QMovie* movie, const QString& file_path);

// The threads that decode pictures in the background. Not Qt's global pool:
// the raster paint engine splits large fills over that one and waits for
// them, so decodes queued there would stall every paint of the UI thread.
QThreadPool* decode_pool();

// Lowers the calling thread's scheduling priority, once per thread: decodes
// in the background then leave the UI thread its core.
void lower_background_priority();

// Runs `work` on the decode pool at the lowered priority; its future.
template <class Work>
auto run_in_background(Work work) {
    return QtConcurrent::run(decode_pool(), [work = std::move(work)] {
        lower_background_priority();
        return work();
    });
}

// A picture buffer; large ones are recycled: the memory of a large picture
// that is gone is kept for the next one of about its size (at most two,
// 256 MB), since touching fresh memory costs about as much as decoding into it.
QImage allocate_image(QSize size, QImage::Format format);

// The bytes the recycled buffers kept for reuse hold now.
size_t recycled_buffer_bytes();

// The picture scaled down smoothly by halves and a last step to at least
// `target` (a mipmap level); the picture itself when it is not larger.
QImage reduce_to(const QImage& image, QSize target);

}  // namespace skava
