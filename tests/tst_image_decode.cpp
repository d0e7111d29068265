// The still-picture decoding function: every format, what it yields, and how
// it answers broken and hostile files.

#include "skava/image_decode.h"
#include "support/fixtures.h"

#include <QMovie>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <zlib.h>

#include <atomic>
#include <thread>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace skava;

namespace {

const char* const FORMATS[] = {"bmp", "gif", "jpg", "png", "tif", "webp"};

// A PNG whose header claims the given size, with a valid header checksum and
// no picture data behind it.
QByteArray png_claiming(quint32 width, quint32 height) {
    // Builds the IHDR chunk's type and data first, so the checksum below can be taken over exactly
    // those bytes.
    QByteArray ihdr("IHDR", 4);
    quint32 be = qToBigEndian(width);
    ihdr.append(reinterpret_cast<const char*>(&be), 4);
    be = qToBigEndian(height);
    ihdr.append(reinterpret_cast<const char*>(&be), 4);
    ihdr.append("\x08\x06\x00\x00\x00", 5);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // The chunk length counts only the data: 4 bytes of width, 4 of height and 5 more, which makes
    // 13.
    const quint32 length = qToBigEndian(quint32(13));
    png.append(reinterpret_cast<const char*>(&length), 4);
    png.append(ihdr);
    // The chunk checksum covers the 4-byte type plus the 13 data bytes, which is 17 bytes. A
    // decoder therefore gets past the checksum and has to judge the claimed size itself.
    const quint32 crc = qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(ihdr.constData()), 17)));
    png.append(reinterpret_cast<const char*>(&crc), 4);
    return png;
}

// A BMP header claiming the given size (24-bit), with no pixels behind it.
QByteArray bmp_claiming(qint32 width, qint32 height) {
    // A 14-byte file header and a 40-byte info header make 54 bytes. The zero fill leaves every
    // field not set below at 0.
    QByteArray bmp(54, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    // Pixel data is said to start at offset 54, right where the file ends, so nothing follows the
    // header.
    qToLittleEndian<quint32>(54, bmp.data() + 10);
    qToLittleEndian<quint32>(40, bmp.data() + 14);
    qToLittleEndian<qint32>(width, bmp.data() + 18);
    qToLittleEndian<qint32>(height, bmp.data() + 22);
    qToLittleEndian<quint16>(1, bmp.data() + 26);
    qToLittleEndian<quint16>(24, bmp.data() + 28);
    return bmp;
}

}  // namespace

// Each `_data` slot fills a table, and the slot of the same name without the suffix runs once per
// row. All files go into one temporary directory that lives as long as this object.
class TestImageDecode : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Files are named inside the temporary directory, so the tests never touch files outside it.
    QString path(const QString& name) const { return dir.filePath(name); }

private slots:
    void every_format_decodes_data() {
        QTest::addColumn<QString>("format");
        for (const char* format : FORMATS)
            QTest::newRow(format) << QString(format);
    }
    // Saves a 64x48 ramp in the row's format, then checks it end to end. The file must decode to
    // RGB32 at that size, and `read_image_size` must give the same size.
    void every_format_decodes() {
        QFETCH(QString, format);
        const QString file = path("picture." + format);
        QVERIFY(fixtures::save_image(fixtures::ramp_image(64, 48), file));
        const DecodedImage decoded = decode_still_picture(file);
        QVERIFY2(decoded.ok(), qPrintable(decoded.error));
        QCOMPARE(decoded.image.size(), QSize(64, 48));
        QCOMPARE(decoded.image.format(), QImage::Format_RGB32);
        QCOMPARE(read_image_size(file), QSize(64, 48));
    }

    // The ramp is saved with alpha. Its left edge must decode fully transparent and its right edge
    // opaque, in premultiplied form.
    void alpha_is_kept_and_premultiplied() {
        const QString file = path("alpha.png");
        QVERIFY(fixtures::save_image(fixtures::ramp_image(40, 20, true), file));
        const DecodedImage decoded = decode_still_picture(file);
        QVERIFY(decoded.ok());
        QCOMPARE(decoded.image.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(qAlpha(decoded.image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(decoded.image.pixel(39, 0)), 255);
    }

    void deep_and_palette_formats_become_paint_ready_data() {
        QTest::addColumn<QImage::Format>("stored");
        QTest::addColumn<QString>("file");
        QTest::newRow("1-bit png") << QImage::Format_Mono << "mono.png";
        QTest::newRow("grayscale png") << QImage::Format_Grayscale8 << "gray.png";
        QTest::newRow("16-bit tiff") << QImage::Format_RGBX64 << "deep.tif";
        QTest::newRow("indexed bmp") << QImage::Format_Indexed8 << "indexed.bmp";
    }
    void deep_and_palette_formats_become_paint_ready() {
        QFETCH(QImage::Format, stored);
        QFETCH(QString, file);
        // The ramp is stored in the row's narrow format. The decoder must still widen it to one of
        // the two formats it returns for opaque or transparent pictures.
        QVERIFY(fixtures::save_image(fixtures::ramp_image(30, 30).convertToFormat(stored), path(file)));
        const DecodedImage decoded = decode_still_picture(path(file));
        QVERIFY2(decoded.ok(), qPrintable(decoded.error));
        QCOMPARE(decoded.image.size(), QSize(30, 30));
        QVERIFY(decoded.image.format() == QImage::Format_RGB32 ||
                decoded.image.format() == QImage::Format_ARGB32_Premultiplied);
    }

    void orientation_tag_is_not_applied() {
        const QString file = path("rotated.jpg");
        // Orientation value 6 swaps width and height. A reader that honours the tag returns 20x80,
        // so getting 80x20 shows the tag was ignored.
        QVERIFY(fixtures::write_bytes(file, fixtures::jpeg_with_orientation(fixtures::ramp_image(80, 20), 6)));
        QImageReader check(file);
        check.setAutoTransform(true);
        QCOMPARE(check.read().size(), QSize(20, 80));  // the tag is really there
        QCOMPARE(decode_still_picture(file).image.size(), QSize(80, 20));
    }

    void failures_carry_the_decoders_text_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        // The rows cover an empty file, bytes with no known signature, and text under a picture
        // name. Each must fail with a non-empty error message.
        QTest::newRow("zero bytes") << QByteArray() << "empty.png";
        QTest::newRow("random bytes") << QByteArray(300, 'x') << "noise.jpg";
        QTest::newRow("text named webp") << QByteArray("hello") << "text.webp";
    }
    void failures_carry_the_decoders_text() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QVERIFY(fixtures::write_bytes(path(name), bytes));
        const DecodedImage decoded = decode_still_picture(path(name));
        QVERIFY(!decoded.ok());
        QVERIFY(!decoded.error.isEmpty());
    }

    void missing_file_fails() {
        const DecodedImage decoded = decode_still_picture(path("nowhere.png"));
        QVERIFY(!decoded.ok());
        QVERIFY(!decoded.error.isEmpty());
    }

    void truncated_files_fail_or_decode_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("kept");
        for (const char* format : FORMATS)
            for (double kept : {0.02, 0.5, 0.9})
                QTest::addRow("%s %d%%", format, int(kept * 100)) << QString(format) << kept;
    }
    void truncated_files_fail_or_decode() {
        QFETCH(QString, format);
        QFETCH(double, kept);
        const QString whole = path("whole." + format);
        QVERIFY(fixtures::save_image(fixtures::ramp_image(200, 150), whole));
        const QByteArray bytes = fixtures::read_bytes(whole);
        const QString cut = path("cut." + format);
        // Keeps a leading share of the file. For a 10000-byte file, 0.02 keeps the first 200
        // bytes.
        QVERIFY(fixtures::write_bytes(cut, bytes.left(qsizetype(bytes.size() * kept))));
        const DecodedImage decoded = decode_still_picture(cut);
        // Exactly one of two outcomes must hold: success with no error text, or failure with some
        // error text. Success with an error, or failure without one, breaks the test.
        QVERIFY(decoded.ok() != !decoded.error.isEmpty());
        if (decoded.ok())
            QCOMPARE(decoded.image.size(), QSize(200, 150));
    }

    void absurd_header_sizes_are_refused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::newRow("png 100000x100000") << png_claiming(100000, 100000) << "huge.png";
        // A width of 2^31-1 at 4 bytes per pixel already goes past any 32-bit byte count for a
        // single row.
        QTest::newRow("png 2^31-1 wide") << png_claiming(0x7fffffff, 1) << "wide.png";
        QTest::newRow("bmp 60000x60000") << bmp_claiming(60000, 60000) << "huge.bmp";
        // In BMP a negative height means rows stored top-down. The size it claims is still 50000
        // by 50000.
        QTest::newRow("bmp negative height") << bmp_claiming(50000, -50000) << "flipped.bmp";
    }
    void absurd_header_sizes_are_refused() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QVERIFY(fixtures::write_bytes(path(name), bytes));
        const DecodedImage decoded = decode_still_picture(path(name));
        QVERIFY(!decoded.ok());
        QVERIFY(!decoded.error.isEmpty());
    }

    void hundred_megapixel_jpeg_opens() {
        const QString file = path("large.jpg");
        // 12000x8400 is 100.8 million pixels, about 403 MB at 4 bytes each.
        QImage large(12000, 8400, QImage::Format_RGB32);
        large.fill(QColor(40, 90, 160));
        QVERIFY(fixtures::save_image(large, file));
        // Frees the source image before decoding, so only the decoder's copy takes up memory.
        large = QImage();
        const DecodedImage decoded = decode_still_picture(file);
        QVERIFY2(decoded.ok(), qPrintable(decoded.error));
        QCOMPARE(decoded.image.size(), QSize(12000, 8400));
    }

    void movie_native_size_comes_from_the_header() {
        const QString file = path("anim.gif");
        QVERIFY(fixtures::make_animated_gif(file, 48, 32));
        QMovie movie(file);
        QVERIFY(movie.isValid());
        // The animated GIF is 48x32, and the size read for the movie must match it.
        QCOMPARE(_movie_native_size(&movie, file), QSize(48, 32));
    }

    // The start-up's head start: used only for its own file and only when it
    // has enough pixels for the window; taken at most once.
    void early_decode_is_used_only_when_it_fits_data() {
        QTest::addColumn<QSize>("guessed");
        QTest::addColumn<QString>("asked_file");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<bool>("used");
        QTest::addColumn<QSize>("decoded");
        // 1600x1200 at 1/8 is 200x150, at 1/2 800x600.
        QTest::newRow("same box") << QSize(800, 600) << "big.jpg" << QSize(800, 600) << true << QSize(800, 600);
        // A smaller window still takes the 800x600 decode, since it has more than enough pixels.
        QTest::newRow("smaller window") << QSize(800, 600) << "big.jpg" << QSize(300, 300) << true << QSize(800, 600);
        // A 150x150 guess leaves only a 200x150 decode, too few pixels for an 800x600 window, so
        // the normal load must run.
        QTest::newRow("larger window") << QSize(150, 150) << "big.jpg" << QSize(800, 600) << false << QSize();
        // An empty box asks for full size, which a reduced decode cannot give.
        QTest::newRow("full size wanted") << QSize(150, 150) << "big.jpg" << QSize() << false << QSize();
        // A guess larger than the picture yields the full 1600x1200 decode, which is used.
        QTest::newRow("whole picture") << QSize(4000, 4000) << "big.jpg" << QSize(4000, 4000) << true
                                       << QSize(1600, 1200);
        // The head start belongs to big.jpg, so asking for other.jpg gets nothing.
        QTest::newRow("another file") << QSize(800, 600) << "other.jpg" << QSize(800, 600) << false << QSize();
    }
    void early_decode_is_used_only_when_it_fits() {
        QFETCH(QSize, guessed);
        QFETCH(QString, asked_file);
        QFETCH(QSize, box);
        QFETCH(bool, used);
        QFETCH(QSize, decoded);
        QVERIFY(fixtures::save_image(fixtures::ramp_image(1600, 1200), path("big.jpg")));
        QVERIFY(fixtures::save_image(fixtures::ramp_image(1600, 1200), path("other.jpg")));
        start_early_decode(path("big.jpg"), guessed);
        const std::optional<DecodedImage> early = take_early_decode(path(asked_file), box);
        QCOMPARE(early.has_value(), used);
        if (used) {
            QVERIFY(early->ok());
            QCOMPARE(early->image.size(), decoded);
            QCOMPARE(early->full_size, QSize(1600, 1200));
        }
        // Holds in every row, including those where the head start was not used. A take always
        // leaves nothing behind for the file and no decode still running.
        QVERIFY(!take_early_decode(path("big.jpg"), box));  // gone once asked for
        QVERIFY(!early_decode_running(path("big.jpg")));
    }

    // Anything TurboJPEG cannot read is left to the normal load, which then
    // shows the decoders' own error or picture.
    void early_decode_leaves_other_files_to_the_normal_load_data() {
        QTest::addColumn<QByteArray>("bytes");
        // A null array is the signal to write a real PNG under a .jpg name. The empty array in the
        // last row is not null, so that row writes a zero-byte file instead.
        QTest::newRow("png") << QByteArray();
        QTest::newRow("jpeg magic, then noise") << QByteArray("\xff\xd8\xff" + QByteArray(500, 'x'));
        QTest::newRow("zero bytes") << QByteArray("");
    }
    void early_decode_leaves_other_files_to_the_normal_load() {
        QFETCH(QByteArray, bytes);
        const QString file = path("early-other.jpg");
        if (bytes.isNull())
            QVERIFY(QImageWriter(file, "png").write(fixtures::ramp_image(64, 48)));
        else
            QVERIFY(fixtures::write_bytes(file, bytes));
        // The guessed window matches the box asked for below. A refusal in these rows therefore
        // comes from the file's contents, not from a size that doesn't fit.
        start_early_decode(file, QSize(800, 600));
        QVERIFY(!take_early_decode(file, QSize(800, 600)));
    }

    // While the head start decodes, it keeps a core to itself and the other
    // threads (those started meanwhile too) keep off it; afterwards every
    // thread has all the cores it had.
    void head_start_gives_its_core_back() {
        cpu_set_t before;
        QCOMPARE(sched_getaffinity(0, sizeof before, &before), 0);
        // With a single core the decode would have no core to keep to itself, so the test is
        // skipped.
        if (CPU_COUNT(&before) < 2)
            QSKIP("needs two cores");
        QVERIFY(fixtures::save_image(fixtures::ramp_image(4000, 3000), path("core.jpg")));
        start_early_decode(path("core.jpg"), QSize(800, 600));
        std::atomic<bool> release{false};
        cpu_set_t started_with, ended_with;
        // Started after the head start, this thread records its mask right away. Then it waits for
        // release and records the mask again once the decode has been taken.
        std::thread started_meanwhile([&] {
            sched_getaffinity(0, sizeof started_with, &started_with);
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sched_getaffinity(0, sizeof ended_with, &ended_with);
        });
        // Taking the decode must succeed before the thread is released. Only then is its second
        // mask read.
        QVERIFY(take_early_decode(path("core.jpg"), QSize(800, 600)));
        release = true;
        started_meanwhile.join();
        cpu_set_t after;
        sched_getaffinity(0, sizeof after, &after);
        // The main thread must be back to the exact core set it had before.
        QVERIFY(CPU_EQUAL(&after, &before));
        QVERIFY(CPU_EQUAL(&ended_with, &before));
        // Allows the thread started meanwhile to lack at most the one core held by the decode.
        QVERIFY(CPU_COUNT(&started_with) >= CPU_COUNT(&before) - 1);
    }

    // The memory of a large picture that is gone serves the next one of
    // about its size; a much smaller one gets its own, and only a little is
    // kept.
    void large_picture_memory_is_recycled() {
        const uchar* first = nullptr;
        {
            // 3000x2000 at 4 bytes a pixel needs 24,000,000 bytes. The buffer's address is kept so
            // later allocations can be compared against it.
            QImage picture = allocate_image(QSize(3000, 2000), QImage::Format_RGB32);
            QVERIFY(!picture.isNull());
            picture.fill(Qt::red);
            first = picture.constBits();
        }
        // Once the image is gone, at least its 24,000,000 bytes must be held for reuse.
        QVERIFY(recycled_buffer_bytes() >= size_t(3000) * 2000 * 4);
        {
            QImage much_smaller = allocate_image(QSize(1500, 1000), QImage::Format_RGB32);
            // At half the width and half the height, the request is too far below the kept buffer
            // to be served from it.
            QVERIFY(much_smaller.constBits() != first);
        }
        QImage slightly_smaller = allocate_image(QSize(2990, 2000), QImage::Format_RGB32);
        // 2990x2000 is just under the kept size, so it must get the very same buffer. The reported
        // size must still be the one asked for.
        QCOMPARE(slightly_smaller.constBits(), first);
        QCOMPARE(slightly_smaller.size(), QSize(2990, 2000));
        slightly_smaller = QImage();
        {
            std::vector<QImage> alive;  // three at once, then all gone: two are kept
            for (int i = 0; i < 3; ++i)
                alive.push_back(allocate_image(QSize(4000 + i, 4000), QImage::Format_RGB32));
        }
        // Three buffers of roughly 64,000,000 bytes each are freed together. At least two must be
        // kept, which is at least 128,000,000 bytes.
        QVERIFY(recycled_buffer_bytes() >= 2 * size_t(4000) * 4000 * 4);
        // The cap is two of the largest, 4002x4000, plus 1024 bytes of slack, which is
        // 128,065,024. Neither a third buffer nor the earlier 24,000,000-byte one fits under it.
        QVERIFY(recycled_buffer_bytes() <= 2 * size_t(4002) * 4000 * 4 + 1024);
    }

    void background_work_runs_at_a_lower_priority() {
        const int own = getpriority(PRIO_PROCESS, 0);
        // The thread id is passed because on Linux the nice value of a single thread can be read
        // this way. A higher value means a lower priority.
        const int background =
            run_in_background([] { return getpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid))); }).result();
        QVERIFY2(background > own, qPrintable(QString("own %1, background %2").arg(own).arg(background)));
        // Only the background thread's priority may drop. The thread that called
        // `run_in_background` must keep its own.
        QCOMPARE(getpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid))), own);  // this thread is untouched
    }

    void decoder_is_prepared_once() {
        ensure_decoder_ready();
        // After the first call has prepared the decoder, a second call must return exactly 0.0.
        QCOMPARE(ensure_decoder_ready(), 0.0);
    }
};

// Supplies `main`, which creates the Qt application object and runs each private slot in turn,
// once for each row of its `_data` table.
QTEST_MAIN(TestImageDecode)
#include "tst_image_decode.moc"
