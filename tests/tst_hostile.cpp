// Hostile input: broken and crafted pictures through the viewer's loading
// path, hostile archives, and a flood of malformed requests to the channel's
// listener. Nothing may crash, take more than a second per picture, write
// outside the extraction folder, or stop the listener serving.
#include "skava/config.h"
#include "skava/host.h"
#include "skava/image_viewer.h"
#include "skava/ipc.h"
#include "skava/unzipper.h"
#include "skava/utils.h"

#include "support/file_tree.h"
#include "support/fixtures.h"
#include "support/zip_builder.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QLabel>
#include <QMovie>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

using namespace skava;
using zip_builder::Member;

namespace {

void ignore_message(QtMsgType, const QMessageLogContext&, const QString&) {}

// --- Pictures ------------------------------------------------------------------

// One file for the viewer: its name in reports ("png/truncated-57"), the
// suffix it is saved with and its bytes.
struct Sample {
    QString name;
    QString suffix;
    QByteArray bytes;
};

// A size a header claims, written into fields of any width as two's complement.
struct Claim {
    qint64 width;
    qint64 height;
};

// Absurd, just-below-the-limit (16000 x 16000 is 0.95 GiB of pixels) and empty sizes.
const QList<Claim> CLAIMS_16 = {{65535, 65535}, {65535, 1}, {1, 65535}, {32768, 32768}, {16384, 16384},
                                {16000, 16000}, {0, 0},     {0, 48},    {64, 0}};
const QList<Claim> CLAIMS_32 = CLAIMS_16 + QList<Claim>{{0x7fffffff, 0x7fffffff}, {0x7fffffff, 1}, {1, 0x7fffffff},
                                                        {0xffffffff, 0xffffffff}, {100000, 100000}, {1, 20000000}};

// Samples that a test of their own covers (one per finding still open), left
// out of the corpus run so that each finding fails one named test: sizes just
// below the decoder's limit, and the TIFF whose claim overflowed the size check.
bool nearly_the_limit(const QString& name) { return name.endsWith("-16000x16000") || name.endsWith("-16384x16384"); }

bool has_own_test(const QString& name) {
    return nearly_the_limit(name) || name == "tif/claims-2147483647x2147483647";
}

QString claim_name(const QString& what, Claim claim) {
    return QStringLiteral("%1-%2x%3").arg(what).arg(claim.width).arg(claim.height);
}

void put_le(QByteArray& bytes, qsizetype at, quint64 value, int width) {
    for (int i = 0; i < width && at + i < bytes.size(); ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

void put_be(QByteArray& bytes, qsizetype at, quint64 value, int width) {
    for (int i = 0; i < width && at + i < bytes.size(); ++i)
        bytes[at + i] = char((value >> (8 * (width - 1 - i))) & 0xff);
}

quint32 get_le(const QByteArray& bytes, qsizetype at, int width) {
    quint32 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

quint32 get_be(const QByteArray& bytes, qsizetype at, int width) {
    quint32 value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

quint32 crc32_of(const QByteArray& bytes) {
    quint32 crc = 0xffffffffu;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

// Mutations every format gets: nothing at all, truncations at many lengths,
// single flipped bytes (half of them in the first 64 bytes), several bytes
// overwritten at once, garbage after the end, the file twice.
QList<Sample> common_mutations(const QString& format, const QString& suffix, const QByteArray& valid) {
    QList<Sample> samples;
    auto add = [&](const QString& what, const QByteArray& bytes) { samples.append({format + u'/' + what, suffix, bytes}); };
    add("valid", valid);
    add("empty", {});

    const qsizetype n = valid.size();
    QList<qsizetype> lengths;
    for (qsizetype length = 1; length <= 48 && length < n; ++length)
        lengths.append(length);
    for (int k = 1; k < 40; ++k)
        lengths.append(n * k / 40);
    lengths.append(n - 1);
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    for (qsizetype length : lengths)
        if (length > 0 && length < n)
            add(QStringLiteral("truncated-%1").arg(length), valid.left(length));

    std::mt19937 random(quint32(qHash(format)));
    for (int i = 0; i < 60; ++i) {
        const qsizetype limit = i % 2 == 0 ? std::min<qsizetype>(n, 64) : n;
        const qsizetype at = qsizetype(random() % quint32(limit));
        QByteArray bytes = valid;
        bytes[at] = i % 4 < 2 ? char(bytes[at] ^ (1 << (random() % 8))) : char(random());
        add(QStringLiteral("flipped-%1-at-%2").arg(i).arg(at), bytes);
    }
    for (int i = 0; i < 20; ++i) {
        QByteArray bytes = valid;
        const int count = 2 + int(random() % 15);
        for (int j = 0; j < count; ++j)
            bytes[qsizetype(random() % quint32(n))] = char(random());
        add(QStringLiteral("overwritten-%1").arg(i), bytes);
    }
    add("garbage-after", valid + QByteArray(4096, '\x5a'));
    add("twice", valid + valid);
    return samples;
}

QList<Sample> png_claims(const QByteArray& valid) {
    QList<Sample> samples;
    for (const Claim& claim : CLAIMS_32) {
        QByteArray bytes = valid;  // IHDR: width and height at 16 and 20, its checksum at 29
        put_be(bytes, 16, quint64(claim.width), 4);
        put_be(bytes, 20, quint64(claim.height), 4);
        put_be(bytes, 29, crc32_of(bytes.mid(12, 17)), 4);
        samples.append({claim_name("png/claims", claim), "png", bytes});
    }
    return samples;
}

QList<Sample> bmp_claims(const QByteArray& valid) {
    QList<Sample> samples;
    const QList<Claim> claims =
        CLAIMS_32 + QList<Claim>{{64, -48}, {64, INT_MIN}, {INT_MIN, 48}, {-64, 48}, {INT_MIN, INT_MIN}};
    for (const Claim& claim : claims) {
        QByteArray bytes = valid;  // BITMAPINFOHEADER: width and height at 18 and 22
        put_le(bytes, 18, quint64(claim.width), 4);
        put_le(bytes, 22, quint64(claim.height), 4);
        samples.append({claim_name("bmp/claims", claim), "bmp", bytes});
    }
    const QList<std::pair<const char*, int>> fields = {{"file-size", 2}, {"pixel-offset", 10}, {"image-size", 34},
                                                       {"colours-used", 46}};
    for (const auto& [what, at] : fields) {
        QByteArray bytes = valid;
        put_le(bytes, at, 0xfffffff0u, 4);
        samples.append({QStringLiteral("bmp/huge-%1").arg(what), "bmp", bytes});
    }
    return samples;
}

// The offset of the first image descriptor of a GIF, or -1.
qsizetype gif_image_descriptor(const QByteArray& bytes) {
    qsizetype at = 13;
    const quint8 flags = quint8(bytes.at(10));
    if (flags & 0x80)
        at += 3 * (1 << ((flags & 7) + 1));
    while (at < bytes.size()) {
        const quint8 kind = quint8(bytes.at(at));
        if (kind == 0x2c)
            return at;
        if (kind != 0x21)
            return -1;
        at += 2;
        while (at < bytes.size() && bytes.at(at) != 0)
            at += quint8(bytes.at(at)) + 1;
        at += 1;
    }
    return -1;
}

QList<Sample> gif_claims(const QByteArray& valid) {
    QList<Sample> samples;
    const qsizetype image = gif_image_descriptor(valid);
    if (image < 0)
        return samples;
    for (const Claim& claim : CLAIMS_16) {
        QByteArray screen = valid;  // logical screen: width and height at 6 and 8
        put_le(screen, 6, quint64(claim.width), 2);
        put_le(screen, 8, quint64(claim.height), 2);
        samples.append({claim_name("gif/screen-claims", claim), "gif", screen});
        QByteArray frame = valid;  // image descriptor: left, top, width, height
        put_le(frame, image + 5, quint64(claim.width), 2);
        put_le(frame, image + 7, quint64(claim.height), 2);
        samples.append({claim_name("gif/frame-claims", claim), "gif", frame});
        put_le(screen, image + 5, quint64(claim.width), 2);
        put_le(screen, image + 7, quint64(claim.height), 2);
        samples.append({claim_name("gif/both-claim", claim), "gif", screen});
    }
    QByteArray far = valid;
    put_le(far, image + 1, 65535, 2);
    put_le(far, image + 3, 65535, 2);
    samples.append({"gif/frame-far-outside", "gif", far});
    return samples;
}

QList<Sample> tiff_claims(const QByteArray& valid) {
    QList<Sample> samples;
    const bool little = valid.startsWith("II");
    auto get = [&](const QByteArray& b, qsizetype at, int width) { return little ? get_le(b, at, width) : get_be(b, at, width); };
    auto put = [&](QByteArray& b, qsizetype at, quint64 value, int width) {
        little ? put_le(b, at, value, width) : put_be(b, at, value, width);
    };
    const qsizetype ifd = get(valid, 4, 4);
    const int entries = int(get(valid, ifd, 2));
    auto entry_of = [&](quint32 tag) -> qsizetype {
        for (int i = 0; i < entries; ++i)
            if (get(valid, ifd + 2 + 12 * i, 2) == tag)
                return ifd + 2 + 12 * i;
        return -1;
    };
    // Sets a tag to one LONG value.
    auto set_long = [&](QByteArray& b, quint32 tag, quint64 value) {
        const qsizetype entry = entry_of(tag);
        if (entry < 0)
            return;
        put(b, entry + 2, 4, 2);
        put(b, entry + 4, 1, 4);
        put(b, entry + 8, value, 4);
    };
    for (const Claim& claim : CLAIMS_32) {
        QByteArray bytes = valid;
        set_long(bytes, 256, quint64(claim.width));
        set_long(bytes, 257, quint64(claim.height));
        samples.append({claim_name("tif/claims", claim), "tif", bytes});
    }
    const QList<std::pair<const char*, std::pair<quint32, quint64>>> fields = {
        {"strip-offset-huge", {273, 0xfffffff0u}}, {"strip-bytes-huge", {279, 0xffffffffu}},
        {"rows-per-strip-0", {278, 0}},           {"bits-per-sample-huge", {258, 0xffff}},
        {"samples-per-pixel-huge", {277, 0xffff}}};
    for (const auto& [what, field] : fields) {
        QByteArray bytes = valid;
        set_long(bytes, field.first, field.second);
        samples.append({QStringLiteral("tif/%1").arg(what), "tif", bytes});
    }
    QByteArray far = valid;
    put(far, 4, 0xfffffff0u, 4);
    samples.append({"tif/directory-far-outside", "tif", far});
    QByteArray many = valid;
    put(many, ifd, 0xffff, 2);
    samples.append({"tif/directory-of-65535-entries", "tif", many});
    return samples;
}

// The extended form of a simple WebP file: a VP8X chunk with the canvas
// size (each side minus one, 24 bits) before the file's own chunk.
QByteArray webp_extended(const QByteArray& simple, quint64 width, quint64 height) {
    QByteArray chunk = "VP8X";
    chunk += QByteArray(4 + 10, '\0');
    put_le(chunk, 4, 10, 4);
    put_le(chunk, 12, (width - 1) & 0xffffff, 3);
    put_le(chunk, 15, (height - 1) & 0xffffff, 3);
    QByteArray bytes = "RIFF" + QByteArray(4, '\0') + "WEBP" + chunk + simple.mid(12);
    put_le(bytes, 4, quint64(bytes.size() - 8), 4);
    return bytes;
}

QList<Sample> webp_claims(const QByteArray& valid) {
    QList<Sample> samples;
    samples.append({"webp/extended", "webp", webp_extended(valid, 64, 48)});
    const QList<Claim> canvas =
        CLAIMS_16 + QList<Claim>{{1 << 24, 1 << 24}, {1 << 24, 1}, {1, 1 << 24}, {5000000, 5000000}};
    for (const Claim& claim : canvas)
        samples.append({claim_name("webp/canvas-claims", claim), "webp",
                        webp_extended(valid, quint64(claim.width), quint64(claim.height))});
    if (valid.mid(12, 4) == "VP8 ") {
        // The key frame's own size: 14 bits each (and 2 bits of scaling) after the start code.
        const QList<Claim> frame = {{16383, 16383}, {16383, 1}, {1, 16383}, {0, 0}, {65535, 65535}};
        for (const Claim& claim : frame) {
            QByteArray bytes = valid;
            put_le(bytes, 26, quint64(claim.width), 2);
            put_le(bytes, 28, quint64(claim.height), 2);
            samples.append({claim_name("webp/frame-claims", claim), "webp", bytes});
        }
    }
    QByteArray riff = valid;
    put_le(riff, 4, 0xffffffffu, 4);
    samples.append({"webp/riff-size-huge", "webp", riff});
    QByteArray chunk = valid;
    put_le(chunk, 16, 0xfffffff0u, 4);
    samples.append({"webp/chunk-size-huge", "webp", chunk});
    return samples;
}

QList<Sample> jpeg_claims(const QByteArray& valid) {
    QList<Sample> samples;
    qsizetype sof = -1;
    for (qsizetype at = 2; at + 4 <= valid.size() && quint8(valid.at(at)) == 0xff;) {
        const quint8 marker = quint8(valid.at(at + 1));
        if (marker >= 0xc0 && marker <= 0xc2) {
            sof = at;
            break;
        }
        at += 2 + get_be(valid, at + 2, 2);
    }
    if (sof < 0)
        return samples;
    for (const Claim& claim : CLAIMS_16) {
        QByteArray bytes = valid;  // start of frame: height, then width
        put_be(bytes, sof + 5, quint64(claim.height), 2);
        put_be(bytes, sof + 7, quint64(claim.width), 2);
        samples.append({claim_name("jpg/claims", claim), "jpg", bytes});
    }
    for (int components : {0, 4, 255}) {
        QByteArray bytes = valid;
        bytes[sof + 9] = char(components);
        samples.append({QStringLiteral("jpg/components-%1").arg(components), "jpg", bytes});
    }
    QByteArray segment = valid;
    put_be(segment, 4, 0xffff, 2);  // the first segment after the start claims 64 KiB
    samples.append({"jpg/segment-length-huge", "jpg", segment});
    return samples;
}

// Every sample: each format's mutations and crafted headers, and each valid
// file saved under the other formats' suffixes.
QList<Sample> all_samples(const QString& scratch) {
    const QImage picture = fixtures::ramp_image(64, 48);
    QList<std::pair<QString, QByteArray>> valid = {{"bmp", encoded(picture, "bmp")},
                                                   {"jpg", encoded(picture, "jpeg")},
                                                   {"png", encoded(fixtures::ramp_image(64, 48, true), "png")},
                                                   {"tif", encoded(picture, "tiff")},
                                                   {"webp", encoded(picture, "webp")}};
    const QString gif = scratch + "/valid.gif";
    if (fixtures::make_animated_gif(gif, 64, 48))
        valid.append({"gif", fixtures::read_bytes(gif)});

    QList<Sample> samples;
    for (const auto& [format, bytes] : valid) {
        if (bytes.isEmpty())
            continue;
        samples += common_mutations(format, format, bytes);
        if (format == "png")
            samples += png_claims(bytes);
        else if (format == "bmp")
            samples += bmp_claims(bytes);
        else if (format == "gif")
            samples += gif_claims(bytes);
        else if (format == "tif")
            samples += tiff_claims(bytes);
        else if (format == "webp")
            samples += webp_claims(bytes);
        else if (format == "jpg")
            samples += jpeg_claims(bytes);
        for (const auto& [other, unused] : valid)
            if (other != format)
                samples.append({format + "/saved-as-" + other, other, bytes});
    }
    return samples;
}

// What the viewer shows after a load: "picture", "animation", "error" or "nothing".
QString outcome(const ImageViewer& viewer) {
    if (viewer._movie)
        return "animation";
    if (!viewer._pixmap.isNull() && !viewer._label->pixmap().isNull())
        return "picture";
    const QString prefix = QStringLiteral("Error loading image:\n");
    const QString text = viewer._label->text();
    if (viewer._pixmap.isNull() && text.startsWith(prefix) && text.size() > prefix.size())
        return "error";
    return "nothing";
}

struct Loaded {
    QString shown;  // see outcome()
    qint64 ns = 0;  // from the call until the viewer shows it
};

constexpr qint64 LIMIT_NS = 1'000'000'000;

// Loads a file into the viewer the way stepping to it does, plays an
// animation through as the viewer's timer would, and times it all.
Loaded load_into(ImageViewer& viewer, const QString& path) {
    constexpr int MAX_FRAMES = 100;
    viewer._stop_movie();
    viewer._pixmap = QPixmap();
    viewer._label->clear();

    QElapsedTimer timer;
    timer.start();
    viewer._load_image(path);
    if (viewer._movie) {
        for (int frame = 0; frame < MAX_FRAMES && viewer._movie->jumpToNextFrame(); ++frame) {
        }
    }
    QCoreApplication::processEvents();
    while (outcome(viewer) == "nothing" && timer.nsecsElapsed() < LIMIT_NS)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);  // in case loading goes off the UI thread
    return {outcome(viewer), timer.nsecsElapsed()};
}

// --- Archives ------------------------------------------------------------------

// An archive of hostile members. `make` returns its bytes, given the sandbox
// (for links that name it); `error` is part of the expected error text (empty:
// success); `inside` is the extraction folder's tree afterwards in the notation
// of support/file_tree.h, "{out}" standing for the folder outside.
struct ArchiveCase {
    QString name;
    std::function<QByteArray(const QString& sandbox)> make;
    QString error;
    QStringList inside;
};

QByteArray with_renames(const QList<Member>& members, const QList<std::pair<QByteArray, QByteArray>>& renames) {
    QByteArray bytes = zip_builder::bytes(members);
    for (const auto& [from, to] : renames)
        if (!zip_builder::rename(bytes, from, to))
            return {};
    return bytes;
}

QByteArray with_patch(const QList<Member>& members, const QByteArray& name, zip_builder::Field field, quint32 value,
                      zip_builder::Where where = zip_builder::Where::Both) {
    QByteArray bytes = zip_builder::bytes(members);
    return zip_builder::patch(bytes, name, field, value, where) ? bytes : QByteArray();
}

const QList<ArchiveCase>& archive_cases() {
    using zip_builder::COMPRESSED_SIZE;
    using zip_builder::UNCOMPRESSED_SIZE;
    using zip_builder::Where;
    static const QByteArray hundred(100, 'm');
    static const QByteArray zeros(8 << 20, '\0');
    static const QList<ArchiveCase> cases = {
        // One place named twice or more.
        {"one place under four spellings",
         [](const QString&) {
             return zip_builder::bytes({{"a/b.txt", "one"}, {"a\\b.txt", "two"}, {"./a//b.txt", "three"}, {"../a/b.txt", "four"}});
         },
         "", {"a/", "a/b.txt <- four"}},
        {"fifty members of one name",
         [](const QString&) {
             QList<Member> members;
             QList<std::pair<QByteArray, QByteArray>> renames;
             for (int i = 0; i < 50; ++i) {
                 const QByteArray name = QByteArray("m") + QByteArray::number(i).rightJustified(2, '0') + ".txt";
                 members.append({name, "copy " + QByteArray::number(i)});
                 renames.append({name, "dup.txt"});
             }
             return with_renames(members, renames);
         },
         "", {"dup.txt <- copy 49"}},
        {"a file, then a folder of its name",
         [](const QString&) { return zip_builder::bytes({{"dup", "a file"}, {"dup/", {}, Member::Folder}}); },
         "'dup' is not a folder", {"dup <- a file"}},
        {"a folder, then a file of its name",
         [](const QString&) { return zip_builder::bytes({{"dup/", {}, Member::Folder}, {"dup", "a file"}}); },
         "'dup' is a folder", {"dup/"}},
        {"a folder member twice",
         [](const QString&) {
             return with_renames({{"d/", {}, Member::Folder}, {"d/x", "x"}, {"e/", {}, Member::Folder}}, {{"e/", "d/"}});
         },
         "", {"d/", "d/x <- x"}},
        // A member holding more than it declares.
        {"a stored member declaring fewer bytes",
         [](const QString&) {
             return with_patch({{"big.txt", QByteArray(1000, 'm'), Member::File, ZIP_CM_STORE}}, "big.txt",
                               UNCOMPRESSED_SIZE, 100);
         },
         "damaged", {"big.txt <- " + hundred}},
        {"fewer bytes declared in the central record only",
         [](const QString&) {
             return with_patch({{"big.txt", QByteArray(1000, 'm')}}, "big.txt", UNCOMPRESSED_SIZE, 100, Where::Central);
         },
         "more than its declared size", {"big.txt <- " + hundred}},
        {"fewer bytes declared in the local header only",
         [](const QString&) {
             return with_patch({{"big.txt", QByteArray(1000, 'm')}}, "big.txt", UNCOMPRESSED_SIZE, 100, Where::Local);
         },
         "", {"big.txt <- " + QString(1000, u'm')}},
        {"a member declared empty",
         [](const QString&) { return with_patch({{"big.txt", QByteArray(1000, 'm')}}, "big.txt", UNCOMPRESSED_SIZE, 0); },
         "more than its declared size", {"big.txt <- "}},
        {"eight MiB of zeros declaring ten bytes",
         [](const QString&) { return with_patch({{"bomb.bin", zeros}}, "bomb.bin", UNCOMPRESSED_SIZE, 10); },
         "more than its declared size", {"bomb.bin <- " + QString(10, QChar(0))}},
        {"fewer compressed bytes declared",
         [](const QString&) { return with_patch({{"big.txt", QByteArray(1000, 'm')}}, "big.txt", COMPRESSED_SIZE, 3); },
         "damaged", {"big.txt <- mm"}},  // what the three compressed bytes give
        {"more bytes declared than held",
         [](const QString&) {
             return with_patch({{"short.txt", QByteArray(1000, 'm')}}, "short.txt", UNCOMPRESSED_SIZE, 5000);
         },
         "ends before its declared size", {"short.txt <- " + QString(1000, u'm')}},
        // A link member leading outside, then a member written through it.
        {"an absolute link to a folder outside, then a member through it",
         [](const QString& sandbox) {
             return zip_builder::bytes({{"esc", (sandbox + "/outside").toUtf8(), Member::Link}, {"esc/x.txt", "through"}});
         },
         "'esc' is not a folder", {"esc <- {out}"}},
        {"a link, a folder member of its name, then a member through it",
         [](const QString&) {
             return zip_builder::bytes(
                 {{"esc", "../../outside", Member::Link}, {"esc/", {}, Member::Folder}, {"esc/x.txt", "through"}});
         },
         "'esc' is not a folder", {"esc <- ../../outside"}},
        {"a link, then a member through it with backslashes",
         [](const QString&) {
             return zip_builder::bytes({{"esc", "../../outside", Member::Link}, {"esc\\sub\\x.txt", "through"}});
         },
         "'esc' is not a folder", {"esc <- ../../outside"}},
        {"a link named with parent steps, then a member through it",
         [](const QString&) {
             return zip_builder::bytes({{"../esc", "../../outside", Member::Link}, {"esc/x.txt", "through"}});
         },
         "'esc' is not a folder", {"esc <- ../../outside"}},
        {"a link to a file outside, then a file of its name",
         [](const QString& sandbox) {
             return with_renames({{"victim", (sandbox + "/outside/secret.txt").toUtf8(), Member::Link},
                                  {"victin", "overwritten"}},
                                 {{"victin", "victim"}});
         },
         "", {"victim <- overwritten"}},
        {"a link to the root deep inside, then a member through it",
         [](const QString& sandbox) {
             return zip_builder::bytes({{"d/esc", "/", Member::Link}, {"d/esc" + (sandbox + "/outside/x.txt").toUtf8(), "through"}});
         },
         "'d/esc' is not a folder", {"d/", "d/esc <- /"}},
        {"a link to the parent, then members through it twice",
         [](const QString&) { return zip_builder::bytes({{"up", "..", Member::Link}, {"up/up/x.txt", "through"}}); },
         "'up' is not a folder", {"up <- .."}},
    };
    return cases;
}

// The sandbox's tree without the extraction folders' content.
QStringList outside_of(const QStringList& tree, const QStringList& extraction_folders) {
    QStringList out;
    for (const QString& entry : tree) {
        bool inside = false;
        for (const QString& folder : extraction_folders)
            inside = inside || (entry.startsWith(folder + u'/') && entry != folder + u'/');
        if (!inside)
            out.append(entry);
    }
    return out;
}

// --- The channel -----------------------------------------------------------------

// A host that only records what the channel asks it to open.
class RecordingHost : public QObject, public ViewerHost {
public:
    QStringList singles;
    QList<QStringList> grids;

    void _open_single(const QString& file_path, const QStringList&) override { singles.append(file_path); }
    void _open_as_grid(const QStringList& files) override { grids.append(files); }

protected:
    QObject* host_object() override { return this; }
    bool launcher_visible() const override { return false; }
};

// How a client of the flood behaves.
enum class Manner {
    SendThenGo,        // writes the bytes; waits for the listener to close when it judges at once (a complete
                       // value, or 64 KiB), then resets
    SendAndReset,      // writes the bytes and resets the connection at once
    SendAndHalfClose,  // writes the bytes, ends its side, waits for the listener to close
    CloseAtOnce,       // connects and closes without a byte
    ResetAtOnce,       // connects and resets without a byte
};
constexpr int MANNERS = 5;

struct Request {
    QByteArray bytes;
    Manner manner = Manner::SendThenGo;
};

// A malformed request of one of several kinds, never one the listener could take.
Request malformed_request(std::mt19937& random) {
    auto pick = [&](int n) { return int(random() % quint32(n)); };
    auto random_bytes = [&](int length) {
        QByteArray bytes(length, '\0');
        for (char& c : bytes)
            c = char(random());
        return bytes;
    };
    auto random_path = [&] {
        QString path = "/";
        const int length = 1 + pick(40);
        for (int i = 0; i < length; ++i)
            path += QChar(char16_t(pick(4) == 0 ? 0x80 + pick(0x2000) : 0x20 + pick(0x5f)));
        return path;
    };
    Request request;
    const int content = pick(100);
    if (content < 40) {
        request.bytes = random_bytes(1 + pick(300));
    } else if (content < 70) {
        QStringList paths;
        for (int i = pick(4); i >= 0; --i)
            paths.append(random_path());
        const QByteArray whole = encode_request(paths);
        request.bytes = whole.left(1 + pick(int(whole.size()) - 1));
    } else if (content < 97) {
        static const QList<QByteArray> wrong = {
            "{}", "{\"path\": \"/a.png\"}", "[1]", "[\"a\", null]", "[[\"a\"]]", "\"/a.png\"", "null", "true", "42",
            "[\"a\" \"b\"]", "[\"a\",]", "[\"\\ud800\"]", "[\"\xff\xfe\"]", "[\"a\"] trailing", "[] []", "[\"\\x41\"]",
            "[\"a\x01\"]", QByteArray("[\"a\0b\"]", 8), "[" + QByteArray(20000, '['), QByteArray(70000, '['),
            QByteArray(30000, '[') + QByteArray(30000, ']')};
        request.bytes = wrong[pick(int(wrong.size()))];
    } else {
        request.bytes = "[\"" + QByteArray(65536 + pick(20000), 'a') + "\"]";
    }
    const int manner = pick(100);
    request.manner = manner < 45   ? Manner::SendThenGo
                     : manner < 60 ? Manner::SendAndReset
                     : manner < 80 ? Manner::SendAndHalfClose
                     : manner < 90 ? Manner::CloseAtOnce
                                   : Manner::ResetAtOnce;
    if (request.manner == Manner::CloseAtOnce || request.manner == Manner::ResetAtOnce)
        request.bytes.clear();
    // Random bytes could spell a request by chance: never send one.
    if (decode_request(request.bytes.left(65536)))
        return malformed_request(random);
    return request;
}

int connect_to(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Closes with a reset (no lingering state on either side).
void reset(int fd) {
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

// Everything the listener sends until it closes (or 3 seconds pass).
QByteArray read_reply(int fd) {
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    char buffer[256];
    while (timer.elapsed() < 3000) {
        pollfd poller{fd, POLLIN, 0};
        if (::poll(&poller, 1, 100) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        reply.append(buffer, qsizetype(n));
    }
    return reply;
}

// Runs one client; returns what the listener answered (nothing for most).
QByteArray run_client(quint16 port, const Request& request) {
    const int fd = connect_to(port);
    if (fd < 0)
        return "<no connection>";
    if (request.manner == Manner::CloseAtOnce) {
        ::close(fd);
        return {};
    }
    if (request.manner == Manner::ResetAtOnce) {
        reset(fd);
        return {};
    }
    for (qsizetype sent = 0; sent < request.bytes.size();) {
        const ssize_t n = ::send(fd, request.bytes.constData() + sent, size_t(request.bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            break;  // the listener stopped reading (a request over 64 KiB)
        sent += n;
    }
    const bool judged_at_once = request.bytes.size() >= 65536 || request_complete(request.bytes);
    if (request.manner == Manner::SendAndReset || (request.manner == Manner::SendThenGo && !judged_at_once)) {
        reset(fd);
        return {};
    }
    if (request.manner == Manner::SendAndHalfClose)
        ::shutdown(fd, SHUT_WR);
    const QByteArray reply = read_reply(fd);
    reset(fd);
    return reply;
}

// A complete request, the way a second start sends it: it waits for the answer.
QByteArray valid_exchange(quint16 port, const QByteArray& request) {
    const int fd = connect_to(port);
    if (fd < 0)
        return "<no connection>";
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size()) {
        ::close(fd);
        return "<not sent>";
    }
    const QByteArray reply = read_reply(fd);
    ::close(fd);
    return reply;
}

}  // namespace

class HostileTest : public QObject {
    Q_OBJECT

private slots:
    void mutated_pictures_show_an_error_or_a_picture();

    void hostile_archives_write_only_inside_data();
    void hostile_archives_write_only_inside();
    void every_hostile_archive_through_the_folder_tool();

    void the_channel_serves_after_a_flood_of_malformed_requests();

    // What the fuzz targets and this suite found, one test each.
    void settings_nested_too_deep_load_as_defaults_data();
    void settings_nested_too_deep_load_as_defaults();
    void a_request_keeps_a_leading_feff();
    void fit_size_stays_in_int_range_data();
    void fit_size_stays_in_int_range();
    void pictures_claiming_nearly_the_limit_load_within_a_second_data();
    void pictures_claiming_nearly_the_limit_load_within_a_second();
    // Last: under the sanitizers its finding ends the process.
    void a_tiff_claiming_2147483647_squared_shows_the_error();
};

// Several hundred mutated pictures of every format through the viewer's
// loading path: each ends in a picture (or animation) or in the error text,
// and within a second.
void HostileTest::mutated_pictures_show_an_error_or_a_picture() {
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QList<Sample> samples = all_samples(scratch.path());

    QMap<QString, int> per_format;
    for (const Sample& sample : samples)
        ++per_format[sample.name.section(u'/', 0, 0)];
    QCOMPARE(per_format.keys(), (QStringList{"bmp", "gif", "jpg", "png", "tif", "webp"}));
    for (auto it = per_format.cbegin(); it != per_format.cend(); ++it)
        QVERIFY2(it.value() >= 150, qPrintable(it.key()));

    QPointer<ImageViewer> window = new ImageViewer;  // deletes itself when closed
    ImageViewer& viewer = *window;
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));

    QStringList failures;
    QList<std::pair<qint64, QString>> times;
    QMap<QString, int> outcomes;
    const QtMessageHandler previous = qInstallMessageHandler(ignore_message);  // decoders complain about every file
    int index = 0;
    for (const Sample& sample : samples) {
        if (has_own_test(sample.name))
            continue;
        const QString path = scratch.filePath(QStringLiteral("%1.%2").arg(++index, 4, 10, QChar(u'0')).arg(sample.suffix));
        if (!fixtures::write_bytes(path, sample.bytes)) {
            failures.append(sample.name + ": cannot write the file");
            continue;
        }
        const auto [shown, elapsed] = load_into(viewer, path);
        ++outcomes[shown];
        times.append({elapsed, sample.name});
        if (shown == "nothing")
            failures.append(sample.name + ": neither a picture nor the error");
        if (elapsed >= LIMIT_NS)
            failures.append(QStringLiteral("%1: took %2 ms").arg(sample.name).arg(elapsed / 1e6, 0, 'f', 0));
        if (sample.name.endsWith("/valid") && shown != "picture" && shown != "animation")
            failures.append(sample.name + ": the valid file shows no picture");
        QFile::remove(path);
    }
    qInstallMessageHandler(previous);
    delete window.data();

    std::sort(times.begin(), times.end(), std::greater<>());
    QStringList slowest;
    for (qsizetype i = 0; i < std::min<qsizetype>(5, times.size()); ++i)
        slowest.append(QStringLiteral("%1 %2 ms").arg(times[i].second).arg(times[i].first / 1e6, 0, 'f', 1));
    QStringList counts;
    for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it)
        counts.append(QStringLiteral("%1 %2").arg(it.value()).arg(it.key()));
    qInfo().noquote() << samples.size() << "files:" << counts.join(", ") << "| slowest:" << slowest.join(", ");
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
}

void HostileTest::hostile_archives_write_only_inside_data() {
    QTest::addColumn<int>("index");
    const QList<ArchiveCase>& cases = archive_cases();
    for (int i = 0; i < cases.size(); ++i)
        QTest::newRow(qPrintable(cases[i].name)) << i;
}

// Each archive is extracted into work/pack of a sandbox that also holds a
// folder outside with a file in it; the whole sandbox is listed before and
// after (links not followed, contents compared), and only work/pack changed.
void HostileTest::hostile_archives_write_only_inside() {
    QFETCH(int, index);
    const ArchiveCase& hostile = archive_cases()[index];

    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(file_tree::build(sandbox.path(), {"outside/secret.txt", "work/neighbour.txt"}));
    const QByteArray archive = hostile.make(sandbox.path());
    QVERIFY(!archive.isEmpty());
    QVERIFY(fixtures::write_bytes(sandbox.filePath("work/pack.zip"), archive));
    const QStringList before = file_tree::list(sandbox.path());

    const std::optional<QString> error = extract_archive(sandbox.filePath("work/pack.zip"), sandbox.filePath("work/pack"));

    QCOMPARE(error.has_value(), !hostile.error.isEmpty());
    if (error)
        QVERIFY2(error->contains(hostile.error), qPrintable(*error));
    QStringList inside = hostile.inside;
    QCOMPARE(file_tree::list(sandbox.filePath("work/pack")), inside.replaceInStrings("{out}", sandbox.filePath("outside")));
    QStringList expected_outside = before;
    expected_outside.append("work/pack/");
    expected_outside.sort();
    QCOMPARE(outside_of(file_tree::list(sandbox.path()), {"work/pack"}), expected_outside);
}

// All of them at once through the launcher's folder tool: every extraction
// folder holds plain files and folders only, nothing else changed.
void HostileTest::every_hostile_archive_through_the_folder_tool() {
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(file_tree::build(sandbox.path(), {"outside/secret.txt", "work/neighbour.txt"}));
    const QList<ArchiveCase>& cases = archive_cases();
    QStringList folders;  // relative to the sandbox
    for (int i = 0; i < cases.size(); ++i) {
        const QString name = QStringLiteral("case%1").arg(i, 2, 10, QChar(u'0'));
        const QByteArray archive = cases[i].make(sandbox.path());
        QVERIFY(!archive.isEmpty());
        QVERIFY(fixtures::write_bytes(sandbox.filePath("work/" + name + ".zip"), archive));
        folders.append("work/" + name);
    }
    const QStringList before = file_tree::list(sandbox.path());

    const UnzipResult result = unzip_folder(sandbox.filePath("work"));

    QCOMPARE(result.total, int(cases.size()));
    int failing = 0;
    for (const ArchiveCase& hostile : cases)
        failing += hostile.error.isEmpty() ? 0 : 1;
    QCOMPARE(result.failed, failing);
    const QStringList after = file_tree::list(sandbox.path());
    QStringList expected_outside = before;
    for (const QString& folder : folders)
        expected_outside.append(folder + u'/');
    expected_outside.sort();
    QCOMPARE(outside_of(after, folders), expected_outside);
    for (const QString& entry : after)
        QVERIFY2(!entry.contains(" -> "), qPrintable(entry));
}

// 10,000 malformed requests from four clients at once (random bytes, cut
// short, wrong JSON, over 64 KiB, connections closed or reset at once), with
// 20 silent connections held open meanwhile; then a valid request is served.
void HostileTest::the_channel_serves_after_a_flood_of_malformed_requests() {
    QTcpServer probe;  // a free port of our own
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    qputenv("VELMO_IPC_PORT", QByteArray::number(port));

    RecordingHost host;
    IPCServer server(&host);
    QVERIFY(server.active());
    int received = 0;
    connect(server.bridge(), &IPCBridge::files_received, this, [&received] { ++received; });

    std::vector<int> silent;
    for (int i = 0; i < 20; ++i)
        silent.push_back(connect_to(port));

    constexpr int REQUESTS = 10000;
    constexpr int CLIENTS = 4;
    std::mt19937 random(20240601);
    std::vector<Request> requests;
    requests.reserve(REQUESTS);
    for (int i = 0; i < REQUESTS; ++i)
        requests.push_back(malformed_request(random));

    QElapsedTimer timer;
    timer.start();
    std::atomic<int> next{0};
    std::mutex lock;
    QStringList answered;  // malformed requests that got an answer
    std::array<qint64, MANNERS> busy_ms{};  // time the clients spent per manner
    std::array<int, MANNERS> count{};
    std::vector<std::thread> clients;
    for (int c = 0; c < CLIENTS; ++c) {
        clients.emplace_back([&] {
            for (int i = next++; i < REQUESTS; i = next++) {
                QElapsedTimer one;
                one.start();
                const QByteArray reply = run_client(port, requests[size_t(i)]);
                const std::lock_guard<std::mutex> guard(lock);
                busy_ms[size_t(requests[size_t(i)].manner)] += one.elapsed();
                ++count[size_t(requests[size_t(i)].manner)];
                if (!reply.isEmpty()) {
                    answered.append(QStringLiteral("request %1 (%2): %3")
                                        .arg(i)
                                        .arg(QString::fromLatin1(requests[size_t(i)].bytes.left(40).toPercentEncoding()),
                                             QString::fromLatin1(reply.left(40))));
                }
            }
        });
    }
    for (std::thread& client : clients)
        client.join();
    const qint64 flood_ms = timer.elapsed();

    timer.restart();
    QCOMPARE(valid_exchange(port, "[]"), QByteArray("OK"));
    QCOMPARE(valid_exchange(port, encode_request({"/nowhere/after the flood.png"})), QByteArray("OK"));
    const qint64 valid_ms = timer.elapsed();
    QTRY_COMPARE(host.singles, QStringList{"/nowhere/after the flood.png"});
    QCOMPARE(host.grids, QList<QStringList>{});
    QCOMPARE(received, 2);
    QVERIFY2(answered.isEmpty(), qPrintable(answered.mid(0, 10).join(u'\n')));

    // The silent ones were dropped without a word.
    for (int fd : silent) {
        QVERIFY(fd >= 0);
        QCOMPARE(read_reply(fd), QByteArray());
        ::close(fd);
    }
    qInfo().noquote() << QStringLiteral("%1 malformed requests in %2 ms; the valid ones after them in %3 ms")
                             .arg(REQUESTS)
                             .arg(flood_ms)
                             .arg(valid_ms);
    const char* const names[MANNERS] = {"send then go", "send and reset", "send and half-close", "close at once",
                                        "reset at once"};
    QStringList manners;
    for (int m = 0; m < MANNERS; ++m)
        manners.append(QStringLiteral("%1 %2 (%3 ms)").arg(names[m]).arg(count[size_t(m)]).arg(busy_ms[size_t(m)]));
    qInfo().noquote() << "clients by manner:" << manners.join(", ");
    server.stop();
}

// A settings file of 100,000 nested arrays (200 KB) crashed the store: the
// parser builds such a value without recursion, but copying it into the table
// (and writing it) recursed once per level and ran out of stack. Files nested
// deeper than MAX_SETTINGS_DEPTH now count as broken.
void HostileTest::settings_nested_too_deep_load_as_defaults_data() {
    QTest::addColumn<int>("levels");  // arrays and objects one inside another, the file's object included
    QTest::addColumn<bool>("loads");
    QTest::newRow("as deep as allowed") << MAX_SETTINGS_DEPTH << true;
    QTest::newRow("one level more") << MAX_SETTINGS_DEPTH + 1 << false;
    QTest::newRow("100,000 levels") << 100000 << false;
}

void HostileTest::settings_nested_too_deep_load_as_defaults() {
    QFETCH(int, levels);
    QFETCH(bool, loads);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray nested = QByteArray(levels - 1, '[') + QByteArray(levels - 1, ']');
    QVERIFY(fixtures::write_bytes(folder.filePath("settings.json"), "{\"volume\": 7, \"deep\": " + nested + "}"));

    Config store(folder.path());

    QCOMPARE(store.get_int("volume", -1), loads ? 7 : 100);
    QCOMPARE(store.data().contains("deep"), loads);
    QVERIFY(store.save());
    QCOMPARE(Config(folder.path()).data(), store.data());
}

// A path starting with U+FEFF lost that character on its way through the
// channel: QString::fromUtf8 drops it as a byte order mark (fuzz_request).
void HostileTest::a_request_keeps_a_leading_feff() {
    const QStringList paths = {QString(QChar(0xfeff)) + "/pictures/a.png", QString(QChar(0xfeff)), "/b.png"};
    QCOMPARE(encode_request(paths), QByteArray("[\"\\ufeff/pictures/a.png\", \"\\ufeff\", \"/b.png\"]"));
    QCOMPARE(decode_request(encode_request(paths)), std::optional<QStringList>(paths));
    QCOMPARE(decode_request("[\"\xef\xbb\xbf/c.png\"]"), std::optional<QStringList>(QStringList{QString(QChar(0xfeff)) + "/c.png"}));
}

// A container side below zero made fit_size convert a double beyond the int
// range, which is undefined (fuzz_fit_size; only a sanitized build notices).
// The sides are now kept in range.
void HostileTest::fit_size_stays_in_int_range_data() {
    QTest::addColumn<QList<int>>("sizes");  // picture width, height, container width, height
    QTest::addColumn<QSize>("fitted");
    QTest::newRow("found by the fuzzer") << QList<int>{1, 0x7fff0002, -8453889, 0x7f7fffff} << QSize(-8453889, INT_MIN);
    QTest::newRow("most negative container") << QList<int>{1, 2, INT_MIN, 0} << QSize(INT_MIN, INT_MIN);
    QTest::newRow("largest container") << QList<int>{1, 2, INT_MAX, INT_MAX} << QSize(1073741823, INT_MAX);
}

void HostileTest::fit_size_stays_in_int_range() {
    QFETCH(QList<int>, sizes);
    QFETCH(QSize, fitted);
    QCOMPARE(fit_size(sizes[0], sizes[1], sizes[2], sizes[3]), fitted);
}

// A TIFF whose header claims 2147483647 x 2147483647 pixels: the size check
// multiplies width, height and 4 in 64 bits, which overflows (undefined; only
// a sanitized build notices). The viewer must show the error text.
void HostileTest::a_tiff_claiming_2147483647_squared_shows_the_error() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QByteArray claim;
    for (const Sample& sample : tiff_claims(encoded(fixtures::ramp_image(64, 48), "tiff")))
        if (sample.name == "tif/claims-2147483647x2147483647")
            claim = sample.bytes;
    QVERIFY(!claim.isEmpty());
    QVERIFY(fixtures::write_bytes(folder.filePath("claim.tif"), claim));

    QPointer<ImageViewer> viewer = new ImageViewer;
    QCOMPARE(load_into(*viewer, folder.filePath("claim.tif")).shown, QString("error"));
    delete viewer.data();
}

// Headers claiming 16000 x 16000 or 16384 x 16384 pixels (just below the
// decoder's limit of 1 GiB of pixels) over a few KB of data: the decoders
// allocate the whole picture and fill it from nothing, which took 1.5 to 15
// seconds for BMP, JPEG and GIF.
void HostileTest::pictures_claiming_nearly_the_limit_load_within_a_second_data() {
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("bytes");
    QTemporaryDir scratch;
    for (const Sample& sample : all_samples(scratch.path()))
        if (nearly_the_limit(sample.name))
            QTest::newRow(qPrintable(sample.name)) << sample.suffix << sample.bytes;
}

void HostileTest::pictures_claiming_nearly_the_limit_load_within_a_second() {
    QFETCH(QString, suffix);
    QFETCH(QByteArray, bytes);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("claim." + suffix);
    QVERIFY(fixtures::write_bytes(path, bytes));

    QPointer<ImageViewer> viewer = new ImageViewer;
    const QtMessageHandler previous = qInstallMessageHandler(ignore_message);
    const Loaded loaded = load_into(*viewer, path);
    qInstallMessageHandler(previous);
    delete viewer.data();

    qInfo().noquote() << QStringLiteral("%1 in %2 ms").arg(loaded.shown).arg(loaded.ns / 1e6, 0, 'f', 0);
    QVERIFY(loaded.shown != "nothing");
    QVERIFY2(loaded.ns < LIMIT_NS, qPrintable(QStringLiteral("took %1 ms").arg(loaded.ns / 1e6, 0, 'f', 0)));
}

QTEST_MAIN(HostileTest)
#include "tst_hostile.moc"
