#include "skava/image_decode.h"

#include "skava/utils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QMovie>
#include <QPromise>
#include <QThread>
#include <QThreadPool>

#include <turbojpeg.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace skava {

namespace {

// Buffers from this size on are recycled (a 1344x756 canvas and up).
constexpr size_t RECYCLED_FROM = size_t(4) << 20;

// Formats that QPixmap takes over without converting a single pixel.
QImage to_paint_ready(QImage image) {
    const QImage::Format format = image.format();
    if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied)
        return image;
    const bool alpha = image.hasAlphaChannel();
    return std::move(image).convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

// Large buffers (decoded pictures, whole files) are recycled. On the virtual
// machines we measure on, first touching fresh memory is what costs: about
// 36 ms for a 96 MB picture in 4 KiB pages, and up to a second in huge pages
// once the host has taken back memory the guest left free (free page
// reporting). A buffer given back is kept for the next picture of about its
// size, so stepping through photos touches no fresh memory at all.
class BufferPool {
public:
    static BufferPool& instance() {
        static BufferPool* pool = new BufferPool;  // lives as long as the program: buffers return at exit too
        return *pool;
    }

    void* take(size_t bytes) {
        {
            std::lock_guard lock(_mutex);
            // The most recent fit that is not much larger than asked for.
            for (auto it = _kept.rbegin(); it != _kept.rend(); ++it) {
                if (it->capacity >= bytes && it->capacity - bytes <= bytes / 2) {
                    void* memory = it->memory;
                    _kept_bytes -= it->capacity;
                    _kept.erase(std::next(it).base());
                    return memory;
                }
            }
        }
        const size_t total = (sizeof(Header) + bytes + alignof(Header) - 1) / alignof(Header) * alignof(Header);
        auto* header = static_cast<Header*>(std::aligned_alloc(alignof(Header), total));
        if (!header)
            return nullptr;
        header->capacity = bytes;
        return header + 1;
    }

    void give_back(void* memory) {
        if (!memory)
            return;
        const size_t capacity = (static_cast<Header*>(memory) - 1)->capacity;
        std::vector<void*> dropped;
        {
            std::lock_guard lock(_mutex);
            _kept.push_back({memory, capacity});
            _kept_bytes += capacity;
            while (_kept.size() > MAX_KEPT || _kept_bytes > MAX_KEPT_BYTES) {
                dropped.push_back(_kept.front().memory);
                _kept_bytes -= _kept.front().capacity;
                _kept.erase(_kept.begin());
            }
        }
        for (void* gone : dropped)
            std::free(static_cast<Header*>(gone) - 1);
    }

    size_t kept_bytes() {
        std::lock_guard lock(_mutex);
        return _kept_bytes;
    }

private:
    // In front of each buffer; 64 bytes keep the buffer itself 64-byte aligned.
    struct alignas(64) Header {
        size_t capacity;
    };
    struct Kept {
        void* memory;
        size_t capacity;
    };
    // Two 24-megapixel pictures: a step back and forth reuses both.
    static constexpr size_t MAX_KEPT = 2;
    static constexpr size_t MAX_KEPT_BYTES = size_t(256) << 20;

    std::mutex _mutex;
    std::vector<Kept> _kept;  // oldest first
    size_t _kept_bytes = 0;
};

void give_back_large(void* memory) { BufferPool::instance().give_back(memory); }

// The whole file in one buffer.
struct FileBytes {
    std::unique_ptr<unsigned char, decltype(&give_back_large)> data{nullptr, &give_back_large};
    qint64 size = 0;
};

bool read_file(const QString& path, FileBytes& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    if (size <= 0 || size > MAX_DECODED_BYTES)
        return false;
    void* memory = BufferPool::instance().take(size_t(size));
    if (!memory)
        return false;
    bytes.data.reset(static_cast<unsigned char*>(memory));
    bytes.size = file.read(reinterpret_cast<char*>(memory), size);
    return bytes.size == size;
}

// libjpeg-turbo straight into an RGB32 buffer. Nothing on failure (the caller
// then tries Qt's reader, which handles what TurboJPEG refuses, such as CMYK).
std::optional<DecodedImage> decode_jpeg(const QString& path, QSize box) {
    FileBytes bytes;
    if (!read_file(path, bytes))
        return std::nullopt;
    std::unique_ptr<void, decltype(&tjDestroy)> handle(tjInitDecompress(), &tjDestroy);
    if (!handle)
        return std::nullopt;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes.data.get(), (unsigned long)bytes.size, &width, &height,
                            &subsampling, &colorspace) != 0)
        return std::nullopt;
    const QSize full(width, height);
    if (too_large(full))
        return DecodedImage{QImage(), full, too_large_error(full)};
    const DctScale scale = choose_scaling(full, box);
    const tjscalingfactor factor{scale.num, scale.denom};
    const QSize scaled(TJSCALED(width, factor), TJSCALED(height, factor));
    QImage image = allocate_image(scaled, QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    // BGRA in memory is RGB32's 0xffRRGGBB on little-endian machines; alpha comes out opaque.
    const int pixel_format = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? TJPF_BGRA : TJPF_ARGB;
    const int status = tjDecompress2(handle.get(), bytes.data.get(), (unsigned long)bytes.size, image.bits(),
                                     scaled.width(), int(image.bytesPerLine()), scaled.height(), pixel_format, 0);
    // A warning (a truncated file, say) still leaves a picture, as Qt's reader would show it.
    if (status != 0 && tjGetErrorCode(handle.get()) != TJERR_WARNING)
        return std::nullopt;
    return DecodedImage{std::move(image), full, QString()};
}

DecodedImage decode_with_qt(const QString& path, QSize box) {
    QImageReader reader(path);
    reader.setAutoTransform(false);
    const QSize claimed = reader.size();
    if (claimed.isValid() && too_large(claimed))
        return {QImage(), claimed, too_large_error(claimed)};
    QImage image = reader.read();
    if (image.isNull()) {
        const QString error = reader.errorString();
        return {QImage(), claimed, error.isEmpty() ? QStringLiteral("Unknown error") : error};
    }
    const QSize full = image.size();
    image = to_paint_ready(std::move(image));
    if (box.isValid() && !box.isEmpty())
        image = reduce_to(image, fit_size(full.width(), full.height(), box.width(), box.height()));
    return {std::move(image), full, QString()};
}

}  // namespace

QString too_large_error(QSize size) {
    return QStringLiteral("Image too large (%1x%2 pixels)").arg(size.width()).arg(size.height());
}

bool too_large(QSize size) {
    // Divided, not multiplied: a header may claim 2^31 - 1 pixels each way.
    if (size.width() <= 0 || size.height() <= 0)
        return false;
    return size.height() > MAX_DECODED_BYTES / 4 / size.width();
}

bool looks_like_jpeg(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray magic = file.read(3);
    return magic.size() == 3 && uchar(magic[0]) == 0xFF && uchar(magic[1]) == 0xD8 && uchar(magic[2]) == 0xFF;
}

// The smallest DCT scaling whose result still covers the picture fitted into the box.
DctScale choose_scaling(QSize full, QSize box) {
    DctScale best;
    if (!box.isValid() || box.isEmpty())
        return best;
    const QSize needed = fit_size(full.width(), full.height(), box.width(), box.height());
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (f.num > f.denom)
            continue;  // never enlarge while decoding
        const int w = TJSCALED(full.width(), f), h = TJSCALED(full.height(), f);
        const int best_w = TJSCALED(full.width(), (tjscalingfactor{best.num, best.denom}));
        if (w >= needed.width() && h >= needed.height() && w < best_w)
            best = {f.num, f.denom};
    }
    return best;
}

double ensure_decoder_ready() {
    static std::once_flag once;
    double seconds = 0.0;
    std::call_once(once, [&seconds] {
        QElapsedTimer timer;
        timer.start();
        QImageReader::setAllocationLimit(int(MAX_DECODED_BYTES >> 20));
        QImageReader::supportedImageFormats();  // loads the format plugins' index once
        seconds = timer.nsecsElapsed() / 1e9;
    });
    return seconds;
}

QThreadPool* decode_pool() {
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;  // lives as long as the program
        created->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        return created;
    }();
    return pool;
}

// Nice 5: the UI thread gets about three quarters of a shared core, and the
// decodes still take every core the rest of the machine leaves idle.
constexpr int BACKGROUND_NICE = 5;

void lower_background_priority() {
#ifdef Q_OS_LINUX
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    // Linux keeps a nice value per thread; the rest of the process is untouched.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), BACKGROUND_NICE);
#endif
}

size_t recycled_buffer_bytes() { return BufferPool::instance().kept_bytes(); }

QImage allocate_image(QSize size, QImage::Format format) {
    if (size.isEmpty())
        return {};
    const qsizetype bytes_per_line = (qsizetype(size.width()) * QImage::toPixelFormat(format).bitsPerPixel() + 31) / 32 * 4;
    const size_t bytes = size_t(bytes_per_line) * size_t(size.height());
    if (bytes < RECYCLED_FROM)
        return QImage(size, format);
    void* memory = BufferPool::instance().take(bytes);
    if (!memory)
        return {};
    return QImage(static_cast<uchar*>(memory), size.width(), size.height(), bytes_per_line, format,
                  &give_back_large, memory);
}

QImage reduce_to(const QImage& image, QSize target) {
    if (target.isEmpty() || (image.width() <= target.width() && image.height() <= target.height()))
        return image;
    // Halving steps keep each smooth scale cheap and sharp; the last step lands on the target.
    QImage level = image;
    while (level.width() / 2 >= target.width() && level.height() / 2 >= target.height())
        level = level.scaled(level.width() / 2, level.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (level.size() != target && (level.width() > target.width() || level.height() > target.height()))
        level = level.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return level;
}

namespace {

// decode_still_picture once the file's first bytes have been looked at.
DecodedImage decode_still(const QString& file_path, QSize fit_within, bool jpeg) {
    ensure_decoder_ready();
    if (jpeg)
        if (std::optional<DecodedImage> decoded = decode_jpeg(file_path, fit_within))
            return std::move(*decoded);
    return decode_with_qt(file_path, fit_within);
}

}  // namespace

DecodedImage decode_fitted_picture(const QString& file_path, QSize box) {
    const bool jpeg = looks_like_jpeg(file_path);
    if (jpeg)
        if (std::optional<DecodedImage> decoded = decode_jpeg_fitted(file_path, box))
            return std::move(*decoded);
    return decode_still(file_path, box, jpeg);
}

DecodedImage decode_still_picture(const QString& file_path, QSize fit_within) {
    return decode_still(file_path, fit_within, looks_like_jpeg(file_path));
}

namespace {

struct EarlyDecode {
    QString path;
    std::optional<DecodedImage> result;
    std::thread worker;  // writes `result`; joined before anyone reads it
    QPromise<void> finished;  // `result` is ready: for watchers on the UI thread, and whether it still runs

    ~EarlyDecode() {
        if (worker.joinable())
            worker.join();
    }
};

// Started and taken on the UI thread only.
std::unique_ptr<EarlyDecode>& early_decode() {
    static std::unique_ptr<EarlyDecode> slot;
    return slot;
}

// A result decoded reduced for a smaller box than the window's is not used.
bool covers(const DecodedImage& decoded, QSize box) {
    if (!decoded.reduced())
        return true;  // the whole picture, or a refusal that no box changes
    if (!box.isValid() || box.isEmpty())
        return false;
    const QSize needed = fit_size(decoded.full_size.width(), decoded.full_size.height(), box.width(), box.height());
    return decoded.image.width() >= needed.width() && decoded.image.height() >= needed.height();
}

// The head start's core of its own. Left to itself, the scheduler wakes the
// UI thread (and the threads it starts) on the decoder's core while another
// core sits idle, and the picture waits for the decoder's lost turns. So
// while the head start decodes, the decoder keeps to one core and every other
// thread of the process to the rest; when it is done, the threads still kept
// to the rest get the whole machine back.
class CoreSplit {
public:
    // Chooses the cores; nothing moves yet.
    CoreSplit() {
#ifdef Q_OS_LINUX
        if (sched_getaffinity(0, sizeof _all, &_all) != 0 || CPU_COUNT(&_all) < 2)
            return;
        // The first core: on the virtual machines we measure on, a decoder
        // kept to the last one (which takes the block device's interrupts)
        // finished later.
        for (int cpu = 0; cpu < CPU_SETSIZE && _reserved < 0; ++cpu)
            if (CPU_ISSET(cpu, &_all))
                _reserved = cpu;
        _rest = _all;
        CPU_CLR(_reserved, &_rest);
#endif
    }

    // On the UI thread, once the decoder's thread exists (started while the
    // UI thread still had every core, it starts on an idle one at once).
    void keep_to_the_rest() const {
#ifdef Q_OS_LINUX
        if (_reserved >= 0)
            sched_setaffinity(0, sizeof _rest, &_rest);
#endif
    }

    // On the decoder's thread, first.
    void keep_to_reserved_core() const {
#ifdef Q_OS_LINUX
        if (_reserved < 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(_reserved, &one);
        sched_setaffinity(0, sizeof one, &one);
#endif
    }

    // On the decoder's thread, last. Threads whose mask someone else has
    // changed meanwhile keep theirs.
    void end() const {
#ifdef Q_OS_LINUX
        if (_reserved < 0)
            return;
        const QStringList threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& name : threads) {
            const pid_t thread = pid_t(name.toInt());
            cpu_set_t mask;
            if (thread > 0 && sched_getaffinity(thread, sizeof mask, &mask) == 0 && CPU_EQUAL(&mask, &_rest))
                sched_setaffinity(thread, sizeof _all, &_all);
        }
        sched_setaffinity(0, sizeof _all, &_all);
#endif
    }

private:
#ifdef Q_OS_LINUX
    cpu_set_t _all{};
    cpu_set_t _rest{};
#endif
    int _reserved = -1;
};

}  // namespace

void keep_off_reserved_core() {
#ifdef Q_OS_LINUX
    // The process's first thread is the UI thread; its mask leaves the reserved core out.
    cpu_set_t mask;
    if (sched_getaffinity(getpid(), sizeof mask, &mask) == 0)
        sched_setaffinity(0, sizeof mask, &mask);
#endif
}

void start_early_decode(const QString& file_path, QSize guessed_box) {
    if (!looks_like_jpeg(file_path))
        return;
    auto early = std::make_unique<EarlyDecode>();
    early->path = file_path;
    early->finished.start();
    EarlyDecode* target = early.get();
    const CoreSplit split;
    early->worker = std::thread([target, guessed_box, split] {
        split.keep_to_reserved_core();
        target->result = decode_jpeg_fitted(target->path, guessed_box);
        split.end();
        target->finished.finish();
    });
    split.keep_to_the_rest();
    early_decode() = std::move(early);
}

bool early_decode_running(const QString& file_path) {
    const std::unique_ptr<EarlyDecode>& early = early_decode();
    return early && early->path == file_path && !early->finished.future().isFinished();
}

QFuture<void> early_decode_finished(const QString& file_path) {
    std::unique_ptr<EarlyDecode>& early = early_decode();
    if (!early || early->path != file_path)
        return {};
    return early->finished.future();
}

std::optional<DecodedImage> take_early_decode(const QString& file_path, QSize box) {
    std::unique_ptr<EarlyDecode> early = std::move(early_decode());
    if (!early)
        return std::nullopt;
    early->worker.join();  // the result is read only after this
    if (early->path != file_path || !early->result || !covers(*early->result, box))
        return std::nullopt;
    return std::move(early->result);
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
