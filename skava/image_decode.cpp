#include "skava/image_decode.h"

#include <QElapsedTimer>
#include <QImageReader>
#include <QMovie>

namespace skava {

namespace {

// Formats that QPixmap takes over without converting a single pixel.
QImage to_paint_ready(QImage image) {
    const QImage::Format format = image.format();
    if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied)
        return image;
    const bool alpha = image.hasAlphaChannel();
    return std::move(image).convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied
                                                  : QImage::Format_RGB32);
}

QString too_large_error(QSize size) {
    return QStringLiteral("Image too large (%1x%2 pixels)").arg(size.width()).arg(size.height());
}

}  // namespace

double ensure_decoder_ready() {
    static bool ready = false;
    if (ready)
        return 0.0;
    QElapsedTimer timer;
    timer.start();
    QImageReader::setAllocationLimit(int(MAX_DECODED_BYTES >> 20));
    QImageReader::supportedImageFormats();  // loads the format plugins' index once
    ready = true;
    return timer.nsecsElapsed() / 1e9;
}

DecodedImage decode_still_picture(const QString& file_path) {
    ensure_decoder_ready();
    QImageReader reader(file_path);
    reader.setAutoTransform(false);
    const QSize claimed = reader.size();
    if (claimed.isValid() && qint64(claimed.width()) * claimed.height() * 4 > MAX_DECODED_BYTES)
        return {QImage(), too_large_error(claimed)};
    QImage image = reader.read();
    if (image.isNull()) {
        const QString error = reader.errorString();
        return {QImage(), error.isEmpty() ? QStringLiteral("Unknown error") : error};
    }
    return {to_paint_ready(std::move(image)), QString()};
}

QSize read_image_size(const QString& file_path) {
    QImageReader reader(file_path);
    reader.setAutoTransform(false);
    return reader.size();
}

QSize _movie_native_size(QMovie* movie, const QString& file_path) {
    QSize size = read_image_size(file_path);
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0) {
        movie->jumpToFrame(0);
        size = movie->currentImage().size();
    }
    return {std::max(size.width(), 1), std::max(size.height(), 1)};
}

}  // namespace skava
