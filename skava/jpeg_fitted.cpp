// JPEGs decoded straight to the size they are shown at. libjpeg's scanline
// interface decodes by DCT scaling to the next size up; each band of rows
// goes through a small ring to a second thread, which shrinks it into the
// picture while the next band decodes. The file is read in small pieces.
// None of the larger buffers exists: on the virtual machines we measure on,
// touching fresh memory costs as much as decoding into it.

#include "skava/image_decode.h"
#include "skava/row_shrinker.h"
#include "skava/utils.h"

#include <QFile>
#include <QSysInfo>

#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace skava {

namespace {

constexpr int BAND_ROWS = 16;         // rows asked of libjpeg at a time
constexpr int RING_ROWS = 4 * BAND_ROWS;
constexpr qint64 READ_CHUNK = 64 * 1024;

// Rows handed from the decoding thread to the shrinking one through a ring
// of fixed size: the decoder waits while the ring is full, the shrinker while
// it is empty.
class RowRing {
public:
    RowRing(size_t row_bytes, int capacity)
        : _storage(row_bytes * size_t(capacity)), _row_bytes(row_bytes), _capacity(capacity) {}

    // Room for at most `wanted` rows, once there is room for one; their
    // addresses go to `rows`. Returns how many.
    int reserve(JSAMPROW* rows, int wanted) {
        std::unique_lock lock(_mutex);
        _changed.wait(lock, [this] { return _produced - _consumed < _capacity; });
        const int granted = std::min(wanted, int(_capacity - (_produced - _consumed)));
        for (int i = 0; i < granted; ++i)
            rows[i] = _storage.data() + size_t((_produced + i) % _capacity) * _row_bytes;
        return granted;
    }

    void publish(int count) {
        {
            std::lock_guard lock(_mutex);
            _produced += count;
        }
        _changed.notify_all();
    }

    // No more rows come.
    void close() {
        {
            std::lock_guard lock(_mutex);
            _closed = true;
        }
        _changed.notify_all();
    }

    // The next row, once it is in; null when the ring is closed and empty.
    const uchar* next() {
        std::unique_lock lock(_mutex);
        _changed.wait(lock, [this] { return _consumed < _produced || _closed; });
        if (_consumed == _produced)
            return nullptr;
        return _storage.data() + size_t(_consumed % _capacity) * _row_bytes;
    }

    // The row `next` gave is done with.
    void release() {
        {
            std::lock_guard lock(_mutex);
            ++_consumed;
        }
        _changed.notify_all();
    }

private:
    std::vector<uchar> _storage;
    size_t _row_bytes;
    qint64 _capacity;
    qint64 _produced = 0;
    qint64 _consumed = 0;
    bool _closed = false;
    std::mutex _mutex;
    std::condition_variable _changed;
};

// libjpeg ends a fatal error with error_exit, which must not return.
struct ErrorJump {
    jpeg_error_mgr manager;  // first: libjpeg's pointer to it is a pointer to this
    std::jmp_buf jump;
};

// Reads the file a piece at a time.
struct FileSource {
    jpeg_source_mgr manager;  // first, as above
    QFile* file = nullptr;
    std::vector<JOCTET> buffer;
    bool at_start = true;
};

// Everything one decode owns. The function that runs libjpeg may be left by
// a long jump, so it keeps nothing with a destructor of its own: it is all here.
struct FittedJob {
    jpeg_decompress_struct info{};
    ErrorJump error{};
    FileSource source;
    bool created = false;
    bool refused_as_too_large = false;

    QFile file;
    QSize box;
    QSize full;
    QImage image;
    std::unique_ptr<RowShrinker> shrinker;
    std::unique_ptr<RowRing> ring;  // only when the picture is shrunk
    std::thread shrinking;

    // False when no thread could be started (the caller then takes the normal path).
    bool start_shrinking(QSize decoded) {
        shrinker = std::make_unique<RowShrinker>(decoded, &image);
        ring = std::make_unique<RowRing>(size_t(decoded.width()) * 4, RING_ROWS);
        try {
            shrinking = std::thread([this] {
                keep_off_reserved_core();
                while (const uchar* row = ring->next()) {
                    shrinker->add_row(row);
                    ring->release();
                }
            });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    void stop_shrinking() {
        if (!shrinking.joinable())
            return;
        ring->close();
        shrinking.join();
    }

    ~FittedJob() {
        stop_shrinking();
        if (created)
            jpeg_destroy_decompress(&info);
    }

    bool complete() const { return !shrinker || shrinker->done(); }
};

void exit_by_jump(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1); }

// A damaged file shows what decodes of it, as Qt's reader would; the
// warnings are not printed.
void print_nothing(j_common_ptr) {}

void init_source(j_decompress_ptr) {}

void term_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr info) {
    auto* source = reinterpret_cast<FileSource*>(info->src);
    qint64 count = source->file->read(reinterpret_cast<char*>(source->buffer.data()), qint64(source->buffer.size()));
    if (count <= 0) {
        if (source->at_start)
            ERREXIT(info, JERR_INPUT_EMPTY);
        // Cut short: an end marker lets libjpeg finish with what it has.
        WARNMS(info, JWRN_JPEG_EOF);
        source->buffer[0] = JOCTET(0xFF);
        source->buffer[1] = JOCTET(JPEG_EOI);
        count = 2;
    }
    source->at_start = false;
    source->manager.next_input_byte = source->buffer.data();
    source->manager.bytes_in_buffer = size_t(count);
    return TRUE;
}

void skip_input_data(j_decompress_ptr info, long count) {
    if (count <= 0)
        return;
    jpeg_source_mgr* source = info->src;
    while (count > long(source->bytes_in_buffer)) {
        count -= long(source->bytes_in_buffer);
        fill_input_buffer(info);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= size_t(count);
}

void set_up_source(FittedJob& job) {
    job.source.file = &job.file;
    job.source.buffer.resize(size_t(READ_CHUNK));
    jpeg_source_mgr& manager = job.source.manager;
    manager.init_source = init_source;
    manager.fill_input_buffer = fill_input_buffer;
    manager.skip_input_data = skip_input_data;
    manager.resync_to_restart = jpeg_resync_to_restart;
    manager.term_source = term_source;
    manager.bytes_in_buffer = 0;
    manager.next_input_byte = nullptr;
    job.info.src = &manager;
}

// The size shown: the picture fitted into the box, never larger than decoded.
QSize fitted_size(QSize full, QSize decoded, QSize box) {
    if (!box.isValid() || box.isEmpty())
        return decoded;
    const QSize fitted = fit_size(full.width(), full.height(), box.width(), box.height());
    return {std::clamp(fitted.width(), 1, decoded.width()), std::clamp(fitted.height(), 1, decoded.height())};
}

// Runs libjpeg. False when it gave up (or for a size beyond the limit).
bool decompress(FittedJob& job) {
    jpeg_decompress_struct& info = job.info;
    if (setjmp(job.error.jump))
        return false;
    info.err = jpeg_std_error(&job.error.manager);
    job.error.manager.error_exit = exit_by_jump;
    job.error.manager.output_message = print_nothing;
    jpeg_create_decompress(&info);
    job.created = true;
    set_up_source(job);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        return false;
    job.full = QSize(int(info.image_width), int(info.image_height));
    if (too_large(job.full)) {
        job.refused_as_too_large = true;
        return false;
    }
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK)
        return false;  // Qt's reader converts these
    // RGB32 is 0xffRRGGBB in native order; libjpeg fills the X byte with 0xff.
    info.out_color_space = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    const DctScale scale = choose_scaling(job.full, job.box);
    info.scale_num = unsigned(scale.num);
    info.scale_denom = unsigned(scale.denom);
    jpeg_start_decompress(&info);
    const QSize decoded(int(info.output_width), int(info.output_height));
    job.image = QImage(fitted_size(job.full, decoded, job.box), QImage::Format_RGB32);
    if (job.image.isNull())
        return false;
    if (job.image.size() != decoded && !job.start_shrinking(decoded))
        return false;
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[BAND_ROWS];
        int granted = BAND_ROWS;
        if (job.ring) {
            granted = job.ring->reserve(rows, BAND_ROWS);
        } else {
            granted = std::min(BAND_ROWS, int(info.output_height - info.output_scanline));
            for (int i = 0; i < granted; ++i)
                rows[i] = job.image.scanLine(int(info.output_scanline) + i);
        }
        const JDIMENSION read = jpeg_read_scanlines(&info, rows, JDIMENSION(granted));
        if (read == 0)
            return false;
        if (job.ring)
            job.ring->publish(int(read));
    }
    return true;
}

}  // namespace

std::optional<DecodedImage> decode_jpeg_fitted(const QString& path, QSize box) {
    auto job = std::make_unique<FittedJob>();
    job->file.setFileName(path);
    if (!job->file.open(QIODevice::ReadOnly))
        return std::nullopt;
    job->box = box;
    const bool decoded = decompress(*job);
    job->stop_shrinking();
    if (job->refused_as_too_large)
        return DecodedImage{QImage(), job->full, too_large_error(job->full)};
    if (!decoded || !job->complete())
        return std::nullopt;
    return DecodedImage{std::move(job->image), job->full, QString()};
}

}  // namespace skava
