// Writes the fuzz targets' seed corpora: a few small, valid inputs each, so
// that the fuzzers start from real structure.   make_corpus OUTPUT_FOLDER
// (fuzz/make_corpus.sh runs it into fuzz/corpus/). The output is the same on
// every run, except for what the image writers' library versions change.
#include "skava/config.h"
#include "skava/ipc.h"

#include "support/fixtures.h"
#include "support/zip_builder.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>
#include <QTemporaryDir>

#include <climits>
#include <cstdio>

namespace {

// Set once by main from its only argument; each seed is written to a subfolder of it named after
// its fuzz target.
QString out_folder;
// Counts each seed that could not be encoded or written; the run still writes the rest, and main
// turns any nonzero count into exit status 1.
int failures = 0;

// Writes one seed as out_folder/target/name, making the target folder first if needed; a failure
// is reported on stderr and counted, not fatal.
void put(const QString& target, const QString& name, const QByteArray& bytes) {
    const QString folder = out_folder + u'/' + target;
    if (!QDir().mkpath(folder) || !fixtures::write_bytes(folder + u'/' + name, bytes)) {
        std::fprintf(stderr, "cannot write %s/%s\n", qPrintable(target), qPrintable(name));
        ++failures;
    }
}

// Encodes the image in memory with Qt's writer for the named format; a quality of -1 leaves the
// writer's default. On failure the error is counted and the bytes written so far are still
// returned, so the seed is still put.
QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image)) {
        std::fprintf(stderr, "cannot encode %s: %s\n", format, qPrintable(writer.errorString()));
        ++failures;
    }
    return bytes;
}

// --- decode: the first byte picks the suffix (0 bmp, 1 gif, 2 jpg, 3 png, 4 tif, 5 webp)

void decode_seeds() {
    const QImage opaque = fixtures::ramp_image(8, 6);
    const QImage alpha = fixtures::ramp_image(8, 6, true);
    // Prepends the byte the decode target reads as its suffix choice, for example 3 before PNG
    // bytes.
    auto seed = [](const QString& name, char suffix, const QByteArray& bytes) {
        put("decode", name, QByteArray(1, suffix) + bytes);
    };
    seed("bmp", 0, encoded(opaque, "bmp"));
    // The lossy formats are written at quality 50.
    seed("jpg", 2, encoded(opaque, "jpeg", 50));
    seed("png", 3, encoded(opaque, "png"));
    seed("png_alpha", 3, encoded(alpha, "png"));
    seed("png_gray", 3, encoded(opaque.convertToFormat(QImage::Format_Grayscale8), "png"));
    seed("tif", 4, encoded(opaque, "tiff"));
    seed("webp", 5, encoded(opaque, "webp", 50));
    // A second WebP seed from the alpha ramp at quality 100, beside the opaque one at 50.
    seed("webp_lossless", 5, encoded(alpha, "webp", 100));

    // The GIF is made through a file in a temporary folder, which is removed when scratch goes out
    // of scope at the end of this function.
    QTemporaryDir scratch;
    const QString gif = scratch.filePath("animated.gif");
    // On failure the gif_animated seed is still put, from whatever read_bytes yields for the file.
    if (!fixtures::make_animated_gif(gif, 8, 6)) {
        std::fprintf(stderr, "cannot make a GIF (is ffmpeg installed?)\n");
        ++failures;
    }
    seed("gif_animated", 1, fixtures::read_bytes(gif));
}

// --- settings

void settings_seeds() {
    // The defaults, written by the same serializer a save uses.
    put("settings", "defaults", QByteArray::fromStdString(skava::serialize_settings(skava::DEFAULTS())));
    // A table as it looks after use: a non-ASCII folder name, a window position with a negative
    // coordinate, and changed scalar values.
    skava::Json used = skava::DEFAULTS();
    used["recent_folders"] = skava::Json::array({"/home/me/Pictures", "/home/me/caf\xc3\xa9"});
    used["window_positions"] = {{"viewer", {{"x", 10}, {"y", -20}, {"w", 800}, {"h", 600}}}};
    used["volume"] = 35;
    used["slideshow_order"] = "random";
    put("settings", "used", QByteArray::fromStdString(skava::serialize_settings(used)));
    // Valid JSON whose values have the wrong type or lie far out of range, plus an unknown key
    // whose text uses an escaped surrogate pair.
    put("settings", "wrong_types",
        R"({"recent_folders": "x", "max_recent": -3, "volume": 1e99, "grid_max_columns": 18446744073709551615,)"
        R"( "boss_key": null, "window_positions": [1, [2, {"a": true}]], "extra": "\u00e9\ud83d\ude00"})");
    // Valid JSON that is not an object.
    put("settings", "not_an_object", "[\"recent_folders\"]");
    put("settings", "empty_object", "{}");
    // Deeper than MAX_SETTINGS_DEPTH: 100,000 levels of this crashed the store.
    put("settings", "found_too_deep", "{\"x\": " + QByteArray(120, '[') + QByteArray(120, ']') + "}");
}

// --- request

void request_seeds() {
    // Well-formed requests come from encode_request itself; the two hand-written ones are JSON of
    // other shapes, a list holding a number and an object.
    put("request", "one", skava::encode_request({"/home/me/a.jpg"}));
    // A non-ASCII path, and one with a backslash, quote, newline and tab, so the encoder's
    // escaping is exercised.
    put("request", "several", skava::encode_request({"/a/b.png", QString::fromUtf8("/caf\xc3\xa9/\xf0\x9f\x98\x80.gif"),
                                                     "C:\\x\"\n\t"}));
    put("request", "empty", skava::encode_request({}));
    put("request", "number_inside", "[\"a\", 1]");
    put("request", "object", "{\"path\": \"x.png\"}");
    // A leading U+FEFF was lost on the way (QString::fromUtf8 drops it).
    put("request", "found_leading_feff", "[\"\\ufeff/a.png\", \"\xef\xbb\xbf/b.png\"]");
}

// --- member_name

void member_name_seeds() {
    // Names of each kind the cleaner must handle: relative, climbing with .., absolute,
    // drive-letter, drive-relative, UNC, dot segments with doubled slashes, a bare .., and a
    // folder.
    const char* names[] = {"photos/2023/img1.jpg", "../../evil.txt", "/etc/velmo", "C:\\Windows\\x.dll", "c:rel.txt",
                           "\\\\server\\share\\u.txt", "./a//./b/../c/", "..", "dir/"};
    // Files are named name1 to name9 in the order of names.
    int i = 0;
    for (const char* name : names)
        put("member_name", QStringLiteral("name%1").arg(++i), name);
}

// --- extract

using zip_builder::Member;

// Builds an archive in memory; an empty result counts as a failure and is still returned.
QByteArray zip_of(const QList<Member>& members) {
    const QByteArray bytes = zip_builder::bytes(members);
    if (bytes.isEmpty()) {
        std::fprintf(stderr, "cannot write an archive\n");
        ++failures;
    }
    return bytes;
}

void extract_seeds() {
    // The nested file's folder d/e has no member of its own.
    put("extract", "plain", zip_of({{"a.txt", "alpha"}, {"d/", {}, Member::Folder}, {"d/e/b.txt", "beta beta beta"}}));
    // A member stored without compression.
    put("extract", "stored", zip_of({{"s.txt", "stored content", Member::File, ZIP_CM_STORE}}));
    // Names that climb out, are absolute, carry a drive letter, or climb with backslashes.
    put("extract", "escapes", zip_of({{"../up.txt", "up"}, {"/abs.txt", "abs"}, {"C:\\drive.txt", "drive"},
                                      {"..\\back\\slash.txt", "back"}}));
    // A link member pointing outside, then a member whose path runs through that link.
    put("extract", "links", zip_of({{"l", "../../outside", Member::Link}, {"l/x.txt", "through"}}));
    // Members under to_folder/ come before the to_folder/ folder member itself.
    put("extract", "premade_links", zip_of({{"to_folder/x.txt", "x"}, {"to_file", "y"}, {"to_folder/", {}, Member::Folder}}));
    // The third member is built as samf.txt and renamed to same.txt afterwards, so the archive
    // holds a file, a folder and another file all named same.txt; a failed rename is counted and
    // the archive is still put.
    QByteArray duplicates = zip_of({{"same.txt", "first"}, {"same.txt/", {}, Member::Folder}, {"samf.txt", "again"}});
    if (!zip_builder::rename(duplicates, "samf.txt", "same.txt"))
        ++failures;
    put("extract", "duplicates", duplicates);
}

// --- natural_order: the first byte picks UTF-8 (0) or UTF-16 (1); 0xff separates texts

void natural_order_seeds() {
    // The explicit length keeps the leading selector byte 0, which would otherwise end the C
    // string at once.
    put("natural_order", "names", QByteArray("\0img2.png\xffimg10.png\xffIMG02.PNG\xff" "a0b00c\xff" "99999999999999999999x", 48));
    QString arabic = QString::fromUtf8("img\xd9\xa2.png");  // ARABIC-INDIC DIGIT TWO
    // Selector 1, then each text's raw UTF-16 units in host byte order as the target reads them,
    // with a 0xff byte between texts.
    QByteArray utf16(1, '\1');
    utf16 += QByteArray(reinterpret_cast<const char*>(arabic.utf16()), arabic.size() * 2);
    utf16 += '\xff';
    const QString ten = QStringLiteral("img10.png");
    utf16 += QByteArray(reinterpret_cast<const char*>(ten.utf16()), ten.size() * 2);
    put("natural_order", "digits_of_other_scripts", utf16);
}

// --- fit_size: four 32-bit integers (picture width, height, container width, height)

void fit_size_seeds() {
    // The last: a negative container side made the result overflow an int.
    const qint32 rows[][4] = {{400, 300, 800, 600}, {11, 5, 15, 100}, {0, 100, 800, 600}, {1, 2, INT_MAX, INT_MAX},
                              {1, 0x7fff0002, -8453889, 0x7f7fffff}};
    // Each row is written as its 16 raw bytes in host order, named sizes1 to sizes5.
    int i = 0;
    for (const auto& row : rows)
        put("fit_size", QStringLiteral("sizes%1").arg(++i), QByteArray(reinterpret_cast<const char*>(row), sizeof row));
}

}  // namespace

// The offscreen platform is set before the application object exists, so the image writers work
// without a display.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Exit status 2 marks wrong usage, 1 a run with failures.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    // The folder argument is decoded from the local 8-bit encoding.
    out_folder = QString::fromLocal8Bit(argv[1]);
    decode_seeds();
    settings_seeds();
    request_seeds();
    member_name_seeds();
    extract_seeds();
    natural_order_seeds();
    fit_size_seeds();
    // Any counted failure gives status 1, even though the other seeds were written.
    return failures == 0 ? 0 : 1;
}
