// decode_still_picture on any bytes, under every picture suffix: the first
// byte picks the suffix the file is saved under, the rest is its content.
// JPEGs also go through the viewer's decode to a window's size.
// GIFs also go through the animation path the viewers take (QMovie, every
// frame up to a bound).
#include "fuzz_support.h"

#include "skava/image_decode.h"

#include <QMovie>

#include <algorithm>
#include <iterator>

namespace {

const char* const SUFFIXES[] = {".bmp", ".gif", ".jpg", ".png", ".tif", ".webp"};
constexpr int MAX_FRAMES = 50;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    fuzz::start_qt((*argv)[0]);
    skava::ensure_decoder_ready();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const char* suffix = SUFFIXES[data[0] % std::size(SUFFIXES)];
    const QString path = fuzz::scratch() + QStringLiteral("/picture") + QLatin1String(suffix);
    fuzz::write_file(path, fuzz::bytes_of(data + 1, size - 1));

    const skava::DecodedImage decoded = skava::decode_still_picture(path);
    if (decoded.ok()) {
        FUZZ_CHECK(decoded.error.isEmpty());
        const QImage::Format format = decoded.image.format();
        FUZZ_CHECK(format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied);
        FUZZ_CHECK(qint64(decoded.image.width()) * decoded.image.height() * 4 <= skava::MAX_DECODED_BYTES);
    } else {
        FUZZ_CHECK(!decoded.error.isEmpty());
    }
    skava::read_image_size(path);

    if (QLatin1String(suffix) == QLatin1String(".jpg")) {
        // The viewer's own path: JPEGs decoded and shrunk to a window's box.
        const QSize box(97, 61);
        const skava::DecodedImage fitted = skava::decode_fitted_picture(path, box);
        FUZZ_CHECK(fitted.ok() == fitted.error.isEmpty());
        if (fitted.ok() && fitted.full_size.isValid()) {
            FUZZ_CHECK(fitted.image.width() <= std::max(fitted.full_size.width(), 1));
            FUZZ_CHECK(fitted.image.height() <= std::max(fitted.full_size.height(), 1));
        }
    }

    if (QLatin1String(suffix) == QLatin1String(".gif")) {
        QMovie movie(path);
        if (movie.isValid()) {
            movie.setCacheMode(QMovie::CacheAll);
            const QSize native = skava::_movie_native_size(&movie, path);
            FUZZ_CHECK(native.width() >= 1 && native.height() >= 1);
            for (int frame = 0; frame < MAX_FRAMES && movie.jumpToNextFrame(); ++frame)
                movie.currentImage();
        }
    }
    return 0;
}
