// Decoding benchmark: how long a large picture takes from its file to a
// QPixmap ready to paint, through the viewer's own decode_still_picture.
//
//   QT_QPA_PLATFORM=offscreen bench_decode [--runs N] FOLDER
//
// Writes the fixtures into FOLDER unless they are already there, times each
// one N times and prints the medians. The JPEG is also decoded by djpeg
// (libjpeg-turbo's command-line decoder, started as a separate process) in
// the same run, as a baseline.

#include "bench/photo_fixture.h"
#include "skava/image_decode.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QSaveFile>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace {

using bench::clamp_byte;
using bench::make_photo;

// ---- Fixtures ----------------------------------------------------------

// The photo with a straight alpha channel: opaque in the middle, fading to
// fully transparent towards the corners, with a see-through band across.
QImage make_photo_with_alpha(QSize size, std::uint64_t seed) {
    QImage image = make_photo(size, seed);
    image.reinterpretAsFormat(QImage::Format_ARGB32);
    const int width = size.width();
    const int height = size.height();
    const double half_width = width / 2.0;
    const double half_height = height / 2.0;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double dy = (y - half_height) / half_height;
        const bool in_band = y > height * 3 / 5 && y < height * 2 / 3;
        for (int x = 0; x < width; ++x) {
            const double dx = (x - half_width) / half_width;
            const double distance = (dx * dx + dy * dy) / 2.0;  // 0 centre, 1 corner
            int alpha = clamp_byte(int(255 * (1.3 - 1.6 * distance)));
            if (in_band)
                alpha /= 3;
            line[x] = (line[x] & 0x00FFFFFFu) | (QRgb(alpha) << 24);
        }
    }
    return image;
}

struct Fixture {
    QString file_name;
    QSize size;
    QByteArray format;
    int quality;      // -1: the writer's default
    int compression;  // -1: the writer's default
    std::function<QImage(QSize)> make;
};

std::vector<Fixture> fixtures() {
    const auto photo = [](QSize size) { return make_photo(size, 1); };
    const auto photo_with_alpha = [](QSize size) { return make_photo_with_alpha(size, 2); };
    return {
        {"photo_24mp_q90.jpg", {6000, 4000}, "jpeg", 90, -1, photo},
        {"alpha_12mp.png", {4240, 2830}, "png", -1, -1, photo_with_alpha},
        {"photo_12mp_q80.webp", {4000, 3000}, "webp", 80, -1, photo},
        {"photo_12mp_lzw.tif", {4000, 3000}, "tiff", -1, 1, photo},  // 1: LZW
    };
}

// Writes the fixture unless its file exists. The file appears only once
// complete, so an interrupted run never leaves a truncated fixture behind.
bool ensure_fixture(const Fixture& fixture, const QString& path) {
    if (QFileInfo::exists(path))
        return true;
    std::printf("writing %s ...\n", qPrintable(fixture.file_name));
    std::fflush(stdout);
    const QImage image = fixture.make(fixture.size);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    QImageWriter writer(&file, fixture.format);
    if (fixture.quality >= 0)
        writer.setQuality(fixture.quality);
    if (fixture.compression >= 0)
        writer.setCompression(fixture.compression);
    if (!writer.write(image)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
        return false;
    }
    if (!file.commit()) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    return true;
}

// ---- Timing ------------------------------------------------------------

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// From file to a pixmap ready to paint, the way the image viewer does it.
// Returns milliseconds, or nothing when the picture does not decode.
std::optional<double> time_ours(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    const skava::DecodedImage decoded = skava::decode_still_picture(path);
    if (!decoded.ok()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(decoded.error));
        return std::nullopt;
    }
    const QPixmap pixmap = QPixmap::fromImage(decoded.image);
    const double elapsed = timer.nsecsElapsed() / 1e6;
    if (pixmap.isNull())
        return std::nullopt;
    return elapsed;
}

// djpeg decoding the same file to nothing, process start included.
std::optional<double> time_djpeg(const QString& path) {
    QProcess djpeg;
    QElapsedTimer timer;
    timer.start();
    djpeg.start(QStringLiteral("djpeg"), {QStringLiteral("-outfile"), QStringLiteral("/dev/null"), path});
    if (!djpeg.waitForFinished(-1) || djpeg.exitStatus() != QProcess::NormalExit || djpeg.exitCode() != 0) {
        std::fprintf(stderr, "djpeg failed on %s: %s\n", qPrintable(path), qPrintable(djpeg.errorString()));
        return std::nullopt;
    }
    return timer.nsecsElapsed() / 1e6;
}

struct Timings {
    std::optional<double> ours;      // median ms
    std::optional<double> baseline;  // median ms, JPEG only
};

// Times our decoding `runs` times and, for a JPEG, djpeg as often, the two
// taking turns so that any drift of the machine touches both alike.
// A measurement that failed once stays empty.
Timings measure(const QString& path, bool with_baseline, int runs) {
    std::vector<double> ours, baseline;
    bool ours_ok = true, baseline_ok = with_baseline;
    for (int i = 0; i < runs && (ours_ok || baseline_ok); ++i) {
        if (ours_ok) {
            const std::optional<double> time = time_ours(path);
            ours_ok = time.has_value();
            if (time)
                ours.push_back(*time);
        }
        if (baseline_ok) {
            const std::optional<double> time = time_djpeg(path);
            baseline_ok = time.has_value();
            if (time)
                baseline.push_back(*time);
        }
    }
    Timings timings;
    if (ours_ok)
        timings.ours = median(ours);
    if (baseline_ok)
        timings.baseline = median(baseline);
    return timings;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Times decoding large pictures into paint-ready pixmaps."));
    parser.addHelpOption();
    const QCommandLineOption runs_option(QStringLiteral("runs"),
                                         QStringLiteral("Timed runs per file (median reported)."),
                                         QStringLiteral("N"), QStringLiteral("5"));
    parser.addOption(runs_option);
    parser.addPositionalArgument(QStringLiteral("folder"),
                                 QStringLiteral("Where the fixtures are kept (made if missing)."));
    parser.process(app);

    bool runs_ok = false;
    const int runs = parser.value(runs_option).toInt(&runs_ok);
    if (!runs_ok || runs < 1 || parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    const QDir folder(parser.positionalArguments().constFirst());
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder.path()));
        return 1;
    }

    const std::vector<Fixture> all_fixtures = fixtures();
    for (const Fixture& fixture : all_fixtures) {
        if (!ensure_fixture(fixture, folder.filePath(fixture.file_name)))
            return 1;
    }

    skava::ensure_decoder_ready();  // plugin loading is not part of any file's time

    std::printf("\nmedian of %d runs; ours: decode_still_picture + QPixmap::fromImage;\n"
                "baseline: djpeg -outfile /dev/null FILE, process start included\n\n",
                runs);
    std::printf("%-22s %-11s %10s %13s %7s\n", "file", "size", "ours ms", "baseline ms", "ratio");
    int status = 0;
    for (const Fixture& fixture : all_fixtures) {
        const QString path = folder.filePath(fixture.file_name);
        const QSize size = skava::read_image_size(path);
        const QString size_text = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());

        const bool is_jpeg = fixture.format == "jpeg";
        const Timings timings = measure(path, is_jpeg, runs);

        const QString failed = QStringLiteral("failed");
        const QString ours_text = timings.ours ? QString::number(*timings.ours, 'f', 1) : failed;
        QString baseline_text = QStringLiteral("-");
        QString ratio_text = QStringLiteral("-");
        if (is_jpeg)
            baseline_text = timings.baseline ? QString::number(*timings.baseline, 'f', 1) : failed;
        if (timings.ours && timings.baseline)
            ratio_text = QString::number(*timings.ours / *timings.baseline, 'f', 2);
        if (!timings.ours || (is_jpeg && !timings.baseline))
            status = 1;

        std::printf("%-22s %-11s %10s %13s %7s\n", qPrintable(fixture.file_name), qPrintable(size_text),
                    qPrintable(ours_text), qPrintable(baseline_text), qPrintable(ratio_text));
        std::fflush(stdout);
    }
    return status;
}
