#pragma once
// Small fixture makers shared by the test suites.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QString>

namespace fixtures {

// A picture with a colour ramp, so decoders have real content to work on.
inline QImage ramp_image(int width, int height, bool alpha = false) {
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgba((x * 255) / std::max(1, width - 1), (y * 255) / std::max(1, height - 1), 128,
                            alpha ? (x < width / 2 ? 0 : 255) : 255);
    }
    return image;
}

inline bool write_bytes(const QString& path, const QByteArray& bytes);

// Saves a picture in the format its suffix names. Qt writes no GIFs, so those
// go through a PNG and ffmpeg.
inline bool save_image(const QImage& image, const QString& path) {
    if (!path.endsWith(".gif"))
        return QImageWriter(path).write(image);
    const QString png = path + ".png";
    if (!QImageWriter(png, "png").write(image))
        return false;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-i", png, "-f", "gif", path});
    const bool ok = ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0;
    QFile::remove(png);
    return ok;
}

// A JPEG of the picture carrying an Exif orientation tag (6: turn right to view).
inline QByteArray jpeg_with_orientation(const QImage& image, quint16 orientation) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    QByteArray exif("\xff\xe1\x00\x22" "Exif\0\0" "MM\0\x2a\0\0\0\x08" "\0\x01"
                    "\x01\x12\0\x03\0\0\0\x01\0\0\0\0" "\0\0\0\0", 36);
    exif[28] = char(orientation >> 8);
    exif[29] = char(orientation & 0xff);
    return jpeg.insert(2, exif);
}

inline bool write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An animated GIF of the given size, made by ffmpeg (a few frames of a test pattern).
inline bool make_animated_gif(const QString& path, int width, int height) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                            QString("testsrc=size=%1x%2:rate=5").arg(width).arg(height), "-t", "0.6",
                            path});
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0 && QFile::exists(path);
}

}  // namespace fixtures
