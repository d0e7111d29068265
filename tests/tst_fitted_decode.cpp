// Decoding a JPEG straight to the size it is shown at: the row-by-row
// shrinker on its own, and the decoder that feeds it while it decodes.

#include "skava/image_decode.h"
#include "skava/row_shrinker.h"
#include "skava/utils.h"
#include "support/fixtures.h"

#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstdio>

#include <jpeglib.h>

using namespace skava;

namespace {

// The exact area average of `source` at `size`, channel by channel, in
// floating point: each target pixel the mean of the source area it covers.
std::vector<double> exact_area_average(const QImage& source, QSize size) {
    const double sx = double(source.width()) / size.width(), sy = double(source.height()) / size.height();
    std::vector<double> result(size_t(size.width()) * size.height() * 4, 0.0);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            double* pixel = &result[(size_t(y) * size.width() + x) * 4];
            for (int v = int(y * sy); v < source.height() && v < (y + 1) * sy; ++v) {
                const double down = std::min(v + 1.0, (y + 1) * sy) - std::max(double(v), y * sy);
                const uchar* row = source.constScanLine(v);
                for (int u = int(x * sx); u < source.width() && u < (x + 1) * sx; ++u) {
                    const double across = std::min(u + 1.0, (x + 1) * sx) - std::max(double(u), x * sx);
                    for (int c = 0; c < 4; ++c)
                        pixel[c] += row[u * 4 + c] * down * across / (sx * sy);
                }
            }
        }
    }
    return result;
}

// Shrunk row by row; null when the shrinker claims to be done before the
// last source row or not after it.
QImage shrink(const QImage& source, QSize size) {
    QImage target(size, QImage::Format_RGB32);
    RowShrinker shrinker(source.size(), &target);
    for (int y = 0; y < source.height(); ++y) {
        if (shrinker.done())
            return {};
        shrinker.add_row(source.constScanLine(y));
    }
    return shrinker.done() ? target : QImage();
}

// Largest and mean difference of two same-sized RGB32 pictures, per channel.
struct Difference {
    int largest = 0;
    double mean = 0;
};
Difference difference(const QImage& a, const QImage& b) {
    Difference d;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int i = 0; i < a.width() * 4; ++i) {
            const int delta = std::abs(a.constScanLine(y)[i] - b.constScanLine(y)[i]);
            d.largest = std::max(d.largest, delta);
            sum += delta;
        }
    d.mean = sum / (double(a.width()) * a.height() * 4);
    return d;
}

// A photo-like test picture: gradients with some fine detail, opaque.
QImage detailed_image(int width, int height) {
    QImage image = fixtures::ramp_image(width, height);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            if ((x / 3 + y / 5) % 7 == 0)
                row[x] = qRgb(qRed(row[x]) / 2, 255 - qGreen(row[x]), (x * y) % 256);
    }
    return image;
}

// A CMYK JPEG, as print workflows write them (Qt's writer cannot).
bool write_cmyk_jpeg(const QString& path, int width, int height) {
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(size_t(width) * 4);
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x) {
            row[size_t(x) * 4] = JSAMPLE(x % 256);
            row[size_t(x) * 4 + 1] = JSAMPLE(info.next_scanline % 256);
            row[size_t(x) * 4 + 2] = 40;
            row[size_t(x) * 4 + 3] = 10;
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0;
}

// A baseline JPEG whose frame header claims another size.
QByteArray jpeg_claiming(const QByteArray& jpeg, quint16 width, quint16 height) {
    QByteArray patched = jpeg;
    const qsizetype frame = patched.indexOf("\xff\xc0");
    if (frame < 0)
        return {};
    patched[frame + 5] = char(height >> 8);
    patched[frame + 6] = char(height & 0xff);
    patched[frame + 7] = char(width >> 8);
    patched[frame + 8] = char(width & 0xff);
    return patched;
}

}  // namespace

class TestFittedDecode : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString path(const QString& name) const { return dir.filePath(name); }

    QString save_jpeg(const QString& name, const QImage& image, bool progressive = false, int quality = 95) {
        QImageWriter writer(path(name), "jpeg");
        writer.setQuality(quality);
        writer.setProgressiveScanWrite(progressive);
        return writer.write(image) ? path(name) : QString();
    }

private slots:
    // Every target pixel is the area average of what it covers, whatever the
    // two sizes, and a source row boundary may fall anywhere in a target row.
    void shrinking_averages_the_area_each_pixel_covers_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("target");
        QTest::newRow("same size") << QSize(37, 23) << QSize(37, 23);
        QTest::newRow("halves") << QSize(64, 48) << QSize(32, 24);
        QTest::newRow("display ratio 0.756") << QSize(300, 200) << QSize(227, 151);
        QTest::newRow("barely smaller") << QSize(101, 99) << QSize(100, 98);
        QTest::newRow("one pixel") << QSize(45, 31) << QSize(1, 1);
        QTest::newRow("one row") << QSize(120, 1) << QSize(41, 1);
        QTest::newRow("one column") << QSize(1, 90) << QSize(1, 7);
        QTest::newRow("only narrower") << QSize(200, 40) << QSize(13, 40);
        QTest::newRow("only lower") << QSize(40, 200) << QSize(40, 13);
    }
    void shrinking_averages_the_area_each_pixel_covers() {
        QFETCH(QSize, source);
        QFETCH(QSize, target);
        const QImage picture = detailed_image(source.width(), source.height());
        const QImage shrunk = shrink(picture, target);
        QVERIFY(!shrunk.isNull());
        const std::vector<double> exact = exact_area_average(picture, target);
        double largest = 0;
        for (int y = 0; y < target.height(); ++y)
            for (int i = 0; i < target.width() * 4; ++i)
                largest = std::max(largest, std::abs(shrunk.constScanLine(y)[i] - exact[size_t(y) * target.width() * 4 + i]));
        // Fixed-point weights: within one and a half steps of the exact mean.
        QVERIFY2(largest <= 1.5, qPrintable(QString("largest difference %1").arg(largest)));
    }

    // Weights that do not add up exactly would darken a flat area or make an
    // opaque picture see-through.
    void flat_colour_and_opacity_stay_exact() {
        QImage flat(257, 131, QImage::Format_RGB32);
        flat.fill(qRgb(255, 254, 1));
        const QImage shrunk = shrink(flat, QSize(100, 51));
        QVERIFY(!shrunk.isNull());
        for (int y = 0; y < shrunk.height(); ++y)
            for (int x = 0; x < shrunk.width(); ++x)
                QCOMPARE(shrunk.pixel(x, y), qRgba(255, 254, 1, 255));
    }

    void rows_after_the_last_are_ignored() {
        const QImage picture = detailed_image(30, 20);
        QImage target(QSize(10, 10), QImage::Format_RGB32);
        RowShrinker shrinker(picture.size(), &target);
        for (int y = 0; y < picture.height(); ++y)
            shrinker.add_row(picture.constScanLine(y));
        const QImage finished = target.copy();
        shrinker.add_row(picture.constScanLine(0));
        QVERIFY(shrinker.done());
        QCOMPARE(target, finished);
    }

    // The decoded picture has exactly the size it fills in the box, is never
    // enlarged, and looks as the DCT-scaled picture shrunk smoothly by Qt does.
    void jpeg_decodes_to_the_size_it_fills_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("window of a wide screen") << QSize(1200, 800) << QSize(1344, 756) << false << QSize(1134, 756);
        QTest::newRow("a quarter and a bit") << QSize(1600, 1200) << QSize(390, 390) << false << QSize(390, 292);
        QTest::newRow("progressive") << QSize(1600, 1200) << QSize(500, 500) << true << QSize(500, 375);
        QTest::newRow("tall") << QSize(300, 1400) << QSize(800, 600) << false << QSize(128, 600);
        QTest::newRow("box larger than the picture") << QSize(640, 480) << QSize(1920, 1080) << false << QSize(640, 480);
        QTest::newRow("no box") << QSize(640, 480) << QSize() << false << QSize(640, 480);
        QTest::newRow("odd sizes") << QSize(1001, 777) << QSize(333, 333) << false << QSize(333, 258);
    }
    void jpeg_decodes_to_the_size_it_fills() {
        QFETCH(QSize, picture);
        QFETCH(QSize, box);
        QFETCH(bool, progressive);
        QFETCH(QSize, expected);
        const QString file = save_jpeg("fitted.jpg", detailed_image(picture.width(), picture.height()), progressive);
        QVERIFY(!file.isEmpty());
        const std::optional<DecodedImage> decoded = decode_jpeg_fitted(file, box);
        QVERIFY(decoded && decoded->ok());
        QVERIFY(decoded->error.isEmpty());
        QCOMPARE(decoded->full_size, picture);
        QCOMPARE(decoded->image.size(), expected);
        QCOMPARE(decoded->image.format(), QImage::Format_RGB32);
        // The same DCT scaling through TurboJPEG, then Qt's smooth shrink.
        const QImage reference = decode_still_picture(file, box).image.scaled(expected, Qt::IgnoreAspectRatio,
                                                                               Qt::SmoothTransformation);
        const Difference d = difference(decoded->image, reference);
        QVERIFY2(d.mean < 1.0 && d.largest <= 8,
                 qPrintable(QString("mean difference %1, largest %2").arg(d.mean).arg(d.largest)));
        for (int y = 0; y < decoded->image.height(); y += 7)
            for (int x = 0; x < decoded->image.width(); x += 7)
                QCOMPARE(qAlpha(decoded->image.pixel(x, y)), 255);
    }

    void grayscale_jpeg_decodes_to_grey_pixels() {
        const QImage grey = detailed_image(400, 300).convertToFormat(QImage::Format_Grayscale8);
        const QString file = save_jpeg("grey.jpg", grey);
        const std::optional<DecodedImage> decoded = decode_jpeg_fitted(file, QSize(200, 200));
        QVERIFY(decoded && decoded->ok());
        QCOMPARE(decoded->image.size(), QSize(200, 150));
        for (int y = 0; y < 150; y += 10)
            for (int x = 0; x < 200; x += 10) {
                const QRgb pixel = decoded->image.pixel(x, y);
                QVERIFY(qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel));
            }
    }

    // A file cut short shows what decodes of it, at the full size, as the
    // other decoders do.
    void cut_short_jpeg_still_decodes() {
        const QString whole = save_jpeg("whole.jpg", detailed_image(800, 600));
        const QByteArray bytes = fixtures::read_bytes(whole);
        QVERIFY(fixtures::write_bytes(path("cut.jpg"), bytes.left(bytes.size() / 2)));
        const std::optional<DecodedImage> decoded = decode_jpeg_fitted(path("cut.jpg"), QSize(400, 400));
        QVERIFY(decoded && decoded->ok());
        QCOMPARE(decoded->image.size(), QSize(400, 300));
    }

    // What libjpeg cannot decode to pixels is left to the caller; the viewer's
    // path then goes on to Qt's reader, which shows the picture or its error.
    void what_libjpeg_refuses_is_left_to_the_normal_path_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("qt_shows_it");
        QTest::newRow("CMYK") << "cmyk.jpg" << true;
        QTest::newRow("magic, then noise") << "noise.jpg" << false;
        QTest::newRow("zero bytes") << "empty.jpg" << false;
        QTest::newRow("missing") << "missing.jpg" << false;
    }
    void what_libjpeg_refuses_is_left_to_the_normal_path() {
        QFETCH(QString, name);
        QFETCH(bool, qt_shows_it);
        QVERIFY(write_cmyk_jpeg(path("cmyk.jpg"), 300, 200));
        QVERIFY(fixtures::write_bytes(path("noise.jpg"), "\xff\xd8\xff" + QByteArray(5000, 'x')));
        QVERIFY(fixtures::write_bytes(path("empty.jpg"), QByteArray()));
        QVERIFY(!decode_jpeg_fitted(path(name), QSize(100, 100)));
        const DecodedImage shown = decode_fitted_picture(path(name), QSize(100, 100));
        QCOMPARE(shown.ok(), qt_shows_it);
        QCOMPARE(shown.error.isEmpty(), qt_shows_it);
        if (qt_shows_it)
            QCOMPARE(shown.full_size, QSize(300, 200));
    }

    void absurd_jpeg_header_is_refused_with_its_size() {
        const QByteArray small = fixtures::read_bytes(save_jpeg("small.jpg", detailed_image(64, 48)));
        QVERIFY(fixtures::write_bytes(path("claims.jpg"), jpeg_claiming(small, 60000, 60000)));
        const std::optional<DecodedImage> decoded = decode_jpeg_fitted(path("claims.jpg"), QSize(800, 600));
        QVERIFY(decoded && !decoded->ok());
        QCOMPARE(decoded->error, QStringLiteral("Image too large (60000x60000 pixels)"));
        QCOMPARE(decode_fitted_picture(path("claims.jpg"), QSize(800, 600)).error, decoded->error);
    }

    // Other formats go the usual way, reduced for the box.
    void other_formats_decode_as_before() {
        QVERIFY(fixtures::save_image(detailed_image(640, 480), path("picture.png")));
        const DecodedImage decoded = decode_fitted_picture(path("picture.png"), QSize(320, 320));
        QVERIFY(decoded.ok());
        QCOMPARE(decoded.full_size, QSize(640, 480));
        QVERIFY(decoded.image.width() >= 320 && decoded.image.height() >= 240);
    }
};

QTEST_MAIN(TestFittedDecode)
#include "tst_fitted_decode.moc"
