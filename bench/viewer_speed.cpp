// Viewer speed benchmark: how the image viewer and the grid feel in use.
//
//   QT_QPA_PLATFORM=offscreen:configfile=SCREENS.json bench_viewer_speed FOLDER
//
// Writes photo-like JPEG fixtures into FOLDER unless they are already there,
// then measures, each against a goal:
//   - stepping to the next picture in a folder of 24 MP JPEGs, after the
//     neighbours were prefetched (warm) and while stepping without a pause (cold);
//   - panning a 24 MP picture at zoom 4 (ImageViewer::_render and
//     PictureLevels::render on their own);
//   - a grid of 200 12 MP JPEGs: the time until every cell shows its picture,
//     the resident memory and the longest stall of the UI thread, against the
//     reduced-size decode times of the same files measured in the same run.
// Run it on a screen of 1920x1080 (bench/viewer_speed.sh sets that up).

#include "bench/photo_fixture.h"
#include "skava/grid_cell.h"
#include "skava/grid_view.h"
#include "skava/image_decode.h"
#include "skava/image_viewer.h"
#include "skava/picture_levels.h"
#include "skava/style.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QLabel>
#include <QPainter>
#include <QSaveFile>
#include <QScreen>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

namespace {

// ---- Fixtures ----------------------------------------------------------

using bench::make_photo;

struct FixtureJob {
    QString path;
    QSize size;
    std::uint64_t seed;
};

bool write_jpeg(const FixtureJob& job) {
    const QImage image = make_photo(job.size, job.seed);
    QSaveFile file(job.path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(90);
    return writer.write(image) && file.commit();
}

// Writes the missing fixtures, two or more at a time. Returns false on failure.
bool make_fixtures(const std::vector<FixtureJob>& jobs) {
    std::vector<FixtureJob> missing;
    for (const FixtureJob& job : jobs)
        if (!QFileInfo::exists(job.path))
            missing.push_back(job);
    if (missing.empty())
        return true;
    std::printf("writing %zu fixtures ...\n", missing.size());
    std::fflush(stdout);
    const QList<bool> done = QtConcurrent::blockingMapped<QList<bool>>(missing, write_jpeg);
    return std::all_of(done.begin(), done.end(), [](bool ok) { return ok; });
}

// ---- Helpers -----------------------------------------------------------

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double max_of(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

double ms_since(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e6; }

// Resident memory of this process in MiB (VmRSS).
double rss_mib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Runs the event loop until `done` holds or `timeout_ms` passed; true if it holds.
template <typename Predicate>
bool wait_until(Predicate done, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Until the viewer holds its full resolution and no decoding runs in the
// background (the neighbours' prefetch included).
bool wait_viewer_idle(skava::ImageViewer& viewer) {
    if (!wait_until([&] { return viewer._levels.has_full(); }, 30000))
        return false;
    for (int round = 0; round < 20; ++round) {
        skava::decode_pool()->waitForDone(30000);
        QCoreApplication::processEvents();
        if (skava::decode_pool()->activeThreadCount() == 0)
            return true;
    }
    return false;
}

struct Row {
    std::string what;
    std::string ours;
    std::string goal;
    bool met;
};

std::string fmt(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void print_table(const char* title, const std::vector<Row>& rows) {
    std::printf("\n%s\n", title);
    std::printf("%-52s %14s %14s %6s\n", "measure", "ours", "goal", "met?");
    for (const Row& row : rows)
        std::printf("%-52s %14s %14s %6s\n", row.what.c_str(), row.ours.c_str(), row.goal.c_str(),
                    row.goal.empty() ? "" : (row.met ? "yes" : "NO"));
    std::fflush(stdout);
}

// ---- 1. Next / previous ------------------------------------------------

struct StepTimes {
    std::vector<double> navigate;  // _navigate returns (decode + render)
    std::vector<double> painted;   // ... and the window painted with the new canvas
    std::vector<double> repaint;   // repaint() alone
    std::vector<double> events;    // the processEvents() after it alone
    std::vector<double> idle_repaint;  // repaint() again once no decoding runs in the background
    int wrong = 0;                 // steps after which the label did not show the new file
};

StepTimes step_through(skava::ImageViewer& viewer, int steps, bool wait_between) {
    StepTimes times;
    for (int i = 0; i < steps; ++i) {
        if (wait_between && !wait_viewer_idle(viewer))
            std::fprintf(stderr, "viewer did not become idle\n");
        const int expected = (viewer._current_index + 1) % int(viewer._file_list.size());
        QElapsedTimer timer;
        timer.start();
        viewer._navigate(1);
        times.navigate.push_back(ms_since(timer));
        const double before_repaint = ms_since(timer);
        viewer.repaint();
        const double after_repaint = ms_since(timer);
        QCoreApplication::processEvents();
        times.painted.push_back(ms_since(timer));
        times.repaint.push_back(after_repaint - before_repaint);
        times.events.push_back(times.painted.back() - after_repaint);
        if (wait_between) {
            skava::decode_pool()->waitForDone();
            QElapsedTimer again;
            again.start();
            viewer.repaint();
            times.idle_repaint.push_back(ms_since(again));
        }
        const QPixmap shown = viewer._label->pixmap();
        if (viewer._current_index != expected || shown.isNull() || shown.size() != viewer.size())
            ++times.wrong;
    }
    return times;
}

std::vector<Row> bench_navigation(const QStringList& files) {
    std::vector<Row> rows;
    const int steps = int(files.size()) - 1;
    {
        skava::ImageViewer viewer(files.first(), files);
        viewer.setAttribute(Qt::WA_DeleteOnClose, false);
        viewer.show();
        QCoreApplication::processEvents();
        const StepTimes warm = step_through(viewer, steps, true);
        wait_viewer_idle(viewer);
        std::printf("viewer window %dx%d, %d steps warm, %d cold\n", viewer.width(), viewer.height(), steps, steps);
        rows.push_back({"next, neighbours prefetched: _navigate (median)", fmt("%.1f ms", median(warm.navigate)),
                        "", true});
        rows.push_back({"next, prefetched: until painted (median)", fmt("%.1f ms", median(warm.painted)),
                        "<= 20 ms", median(warm.painted) <= 20});
        rows.push_back({"next, prefetched: until painted (max)", fmt("%.1f ms", max_of(warm.painted)), "", true});
        rows.push_back({"  of which repaint() (median)", fmt("%.1f ms", median(warm.repaint)), "", true});
        rows.push_back({"  of which processEvents() after it (median)", fmt("%.1f ms", median(warm.events)), "", true});
        rows.push_back({"repaint() again once the prefetch is done (median)", fmt("%.1f ms", median(warm.idle_repaint)),
                        "", true});
        if (warm.wrong)
            rows.push_back({"steps whose label missed the new canvas", std::to_string(warm.wrong), "0", false});
        viewer.close();
    }
    {
        // Stepping on at once: the full decode and the prefetch of the step
        // before are still running.
        skava::ImageViewer viewer(files.first(), files);
        viewer.setAttribute(Qt::WA_DeleteOnClose, false);
        viewer.show();
        QCoreApplication::processEvents();
        const StepTimes cold = step_through(viewer, steps, false);
        wait_viewer_idle(viewer);
        rows.push_back({"next, no pause (cold): until painted (median)", fmt("%.1f ms", median(cold.painted)),
                        "<= 20 ms", median(cold.painted) <= 20});
        rows.push_back({"next, no pause (cold): until painted (max)", fmt("%.1f ms", max_of(cold.painted)), "",
                        true});
        rows.push_back({"  of which _navigate (median)", fmt("%.1f ms", median(cold.navigate)), "", true});
        rows.push_back({"  of which repaint() (median)", fmt("%.1f ms", median(cold.repaint)), "", true});
        rows.push_back({"  of which processEvents() after it (median)", fmt("%.1f ms", median(cold.events)), "", true});
        if (cold.wrong)
            rows.push_back({"cold steps whose label missed the new canvas", std::to_string(cold.wrong), "0", false});
        viewer.close();
    }
    return rows;
}

// ---- 2. Pan and zoom ---------------------------------------------------

constexpr int PAN_STEPS = 50;
constexpr int PAN_STEP_PX = 50;
constexpr double PAN_ZOOM = 4.0;

std::vector<Row> bench_pan_zoom(const QString& file) {
    std::vector<Row> rows;
    skava::ImageViewer viewer(file, {file});
    viewer.setAttribute(Qt::WA_DeleteOnClose, false);
    viewer.show();
    QCoreApplication::processEvents();
    wait_viewer_idle(viewer);
    const QSize box = viewer.size();
    std::printf("pan at zoom %.0f in a %dx%d window, %d steps of %d px\n", PAN_ZOOM, box.width(), box.height(),
                PAN_STEPS, PAN_STEP_PX);

    // Across the picture and back inside it: the window stays covered.
    const QPoint start(-PAN_STEPS / 2 * PAN_STEP_PX, -300);
    std::vector<double> render, painted;
    viewer._zoom = PAN_ZOOM;
    viewer._pan_offset = start;
    viewer._render();
    for (int i = 0; i < PAN_STEPS; ++i) {
        viewer._pan_offset += QPoint(PAN_STEP_PX, i % 2 ? 10 : -10);
        QElapsedTimer timer;
        timer.start();
        viewer._render();
        render.push_back(ms_since(timer));
        viewer.repaint();
        painted.push_back(ms_since(timer));
    }
    rows.push_back({"ImageViewer::_render at zoom 4 (median)", fmt("%.1f ms", median(render)), "<= 16 ms",
                    median(render) <= 16});
    rows.push_back({"ImageViewer::_render at zoom 4 (max)", fmt("%.1f ms", max_of(render)), "<= 16 ms",
                    max_of(render) <= 16});
    rows.push_back({"_render + repaint at zoom 4 (median)", fmt("%.1f ms", median(painted)), "<= 16 ms",
                    median(painted) <= 16});
    rows.push_back({"_render + repaint at zoom 4 (max)", fmt("%.1f ms", max_of(painted)), "", true});

    // Zooming in by wheel steps from the fitted picture to about 4x.
    std::vector<double> zoom_times;
    viewer._pan_offset = QPoint();
    viewer._zoom = 1.0;
    viewer._render();
    while (viewer._zoom * skava::ImageViewer::ZOOM_STEP <= PAN_ZOOM * 1.01) {
        viewer._zoom *= skava::ImageViewer::ZOOM_STEP;
        QElapsedTimer timer;
        timer.start();
        viewer._render();
        zoom_times.push_back(ms_since(timer));
    }
    rows.push_back({fmt("zoom 1 -> 4, %.0f wheel steps: _render (median)", double(zoom_times.size())),
                    fmt("%.1f ms", median(zoom_times)), "<= 16 ms", median(zoom_times) <= 16});
    rows.push_back({"zoom 1 -> 4: _render (max)", fmt("%.1f ms", max_of(zoom_times)), "", true});
    viewer.close();

    // PictureLevels::render alone, on a canvas of the window's size.
    skava::PictureLevels levels;
    levels.set(skava::prepare_picture(file, box));
    QImage canvas = skava::allocate_image(box, QImage::Format_RGB32);
    std::vector<double> smooth_times, fast_times;
    for (const bool smooth : {true, false}) {
        QPoint pan = start;
        levels.render(canvas, PAN_ZOOM, pan, smooth);
        for (int i = 0; i < PAN_STEPS; ++i) {
            pan += QPoint(PAN_STEP_PX, i % 2 ? 10 : -10);
            QElapsedTimer timer;
            timer.start();
            levels.render(canvas, PAN_ZOOM, pan, smooth);
            (smooth ? smooth_times : fast_times).push_back(ms_since(timer));
        }
    }
    rows.push_back({"PictureLevels::render, smooth (median)", fmt("%.1f ms", median(smooth_times)), "<= 16 ms",
                    median(smooth_times) <= 16});
    rows.push_back({"PictureLevels::render, smooth (max)", fmt("%.1f ms", max_of(smooth_times)), "<= 16 ms",
                    max_of(smooth_times) <= 16});
    rows.push_back({"PictureLevels::render, fast (median)", fmt("%.1f ms", median(fast_times)), "<= 16 ms",
                    median(fast_times) <= 16});
    return rows;
}

// ---- 3. Grid of many ---------------------------------------------------

std::vector<Row> bench_grid(const QStringList& files, int distinct) {
    std::vector<Row> rows;
    const double rss_before = rss_mib();

    // A 10 ms timer ticks from before the grid is made: any gap between its
    // ticks longer than that is time the UI thread spent elsewhere.
    QElapsedTimer clock;
    clock.start();
    double last_tick = 0, max_gap = 0, max_gap_start = 0, construct_ms = 0, all_painted_ms = -1;
    int ticks = 0;
    skava::GridView* grid = nullptr;
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    const auto painted_count = [&] {
        if (!grid)
            return 0;
        return int(std::count_if(grid->_cells.begin(), grid->_cells.end(),
                                 [](const skava::GridCell* cell) { return !cell->_pixmap.isNull(); }));
    };
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double now = ms_since(clock);
        if (now - last_tick > max_gap) {
            max_gap = now - last_tick;
            max_gap_start = last_tick;
        }
        last_tick = now;
        ++ticks;
        if (grid && painted_count() == int(grid->_cells.size())) {
            all_painted_ms = now;
            loop.quit();
        }
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    QTimer::singleShot(0, &loop, [&] {
        QElapsedTimer made;
        made.start();
        grid = new skava::GridView(files);
        grid->setAttribute(Qt::WA_DeleteOnClose, false);
        grid->show();
        construct_ms = ms_since(made);
    });
    // A second probe that does not depend on timers being dispatched: a helper
    // thread posts a call to the UI thread every 10 ms (as input events
    // arrive) and the longest wait until one runs is the stall a user feels.
    std::atomic<bool> probing{true};
    std::atomic<double> max_latency{0};
    QObject receiver;
    std::thread prober([&] {
        while (probing) {
            const double posted = ms_since(clock);
            QMetaObject::invokeMethod(&receiver, [&, posted] {
                const double latency = ms_since(clock) - posted;
                if (latency > max_latency)
                    max_latency = latency;
            }, Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    ticker.start();
    last_tick = ms_since(clock);
    loop.exec();
    ticker.stop();
    probing = false;
    prober.join();
    QCoreApplication::processEvents();
    const int painted = painted_count();
    // Let the last paints and any decode still running settle before reading memory.
    QCoreApplication::processEvents();
    const double rss_after = rss_mib();

    std::vector<QSize> cell_sizes;
    QSize smallest(1 << 20, 1 << 20), largest(0, 0);
    for (const skava::GridCell* cell : grid->_cells) {
        cell_sizes.push_back(cell->size());
        smallest = smallest.boundedTo(cell->size());
        largest = largest.expandedTo(cell->size());
    }
    std::printf("grid: %d timer ticks; longest gap from %.0f ms to %.0f ms after the start\n", ticks,
                max_gap_start, max_gap_start + max_gap);
    std::printf("grid window %dx%d, %zu cells from %dx%d to %dx%d; %d distinct files copied to %lld names\n",
                grid->width(), grid->height(), grid->_cells.size(), smallest.width(), smallest.height(),
                largest.width(), largest.height(), distinct, qlonglong(files.size()));
    grid->close();
    delete grid;
    skava::decode_pool()->waitForDone();
    QCoreApplication::processEvents();

    // Baseline: each file decoded reduced to its cell's size, one after another.
    double decode_sum = 0;
    for (int i = 0; i < int(files.size()); ++i) {
        QElapsedTimer timer;
        timer.start();
        const skava::DecodedImage decoded = skava::decode_still_picture(files[i], cell_sizes[size_t(i)]);
        decode_sum += ms_since(timer);
        if (!decoded.ok())
            std::fprintf(stderr, "%s: %s\n", qPrintable(files[i]), qPrintable(decoded.error));
    }
    const int cores = std::max(QThread::idealThreadCount(), 1);
    const double baseline = decode_sum / cores;
    const double goal = 1.5 * baseline;

    rows.push_back({"baseline: sum of reduced decodes / cores",
                    fmt("%.0f ms", baseline), "", true});
    rows.back().what += " (" + fmt("%.0f", decode_sum) + " ms / " + std::to_string(cores) + ")";
    if (all_painted_ms >= 0)
        rows.push_back({"all cells painted (from making the grid)", fmt("%.0f ms", all_painted_ms),
                        fmt("<= %.0f ms", goal), all_painted_ms <= goal});
    else
        rows.push_back({"all cells painted: timed out at 60 s", std::to_string(painted) + " of " +
                        std::to_string(files.size()), fmt("<= %.0f ms", goal), false});
    rows.push_back({"  of which GridView constructor + show", fmt("%.0f ms", construct_ms), "", true});
    rows.push_back({"all painted / baseline", fmt("%.2f", all_painted_ms / baseline), "<= 1.50",
                    all_painted_ms >= 0 && all_painted_ms / baseline <= 1.5});
    rows.push_back({"resident memory (VmRSS) when all painted", fmt("%.0f MiB", rss_after), "<= 1024 MiB",
                    rss_after <= 1024});
    rows.push_back({"  VmRSS before the grid", fmt("%.0f MiB", rss_before), "", true});
    rows.push_back({"longest UI-thread stall (10 ms timer gap)", fmt("%.0f ms", max_gap), "<= 100 ms",
                    max_gap <= 100});
    rows.push_back({"longest wait of a call posted every 10 ms", fmt("%.0f ms", max_latency.load()), "<= 100 ms",
                    max_latency.load() <= 100});
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: bench_viewer_speed FOLDER\n");
        return 2;
    }
    const QDir root(args[1]);
    const QString nav_folder = root.filePath(QStringLiteral("next"));
    const QString grid_folder = root.filePath(QStringLiteral("grid"));
    if (!QDir().mkpath(nav_folder) || !QDir().mkpath(grid_folder)) {
        std::fprintf(stderr, "cannot create the fixture folders under %s\n", qPrintable(root.path()));
        return 1;
    }

    // 8 distinct 24 MP photos for stepping; 10 distinct 12 MP photos, each
    // copied under 20 names, for the grid (making 200 distinct ones would
    // take minutes; decoding cost does not depend on the file being unique).
    constexpr int NAV_COUNT = 8, GRID_DISTINCT = 10, GRID_COUNT = 200;
    std::vector<FixtureJob> jobs;
    QStringList nav_files, grid_sources, grid_files;
    for (int i = 0; i < NAV_COUNT; ++i) {
        nav_files << QDir(nav_folder).filePath(QStringLiteral("photo_%1.jpg").arg(i + 1, 2, 10, QLatin1Char('0')));
        jobs.push_back({nav_files.back(), {6000, 4000}, std::uint64_t(100 + i)});
    }
    for (int i = 0; i < GRID_DISTINCT; ++i) {
        grid_sources << root.filePath(QStringLiteral("grid_source_%1.jpg").arg(i + 1, 2, 10, QLatin1Char('0')));
        jobs.push_back({grid_sources.back(), {4000, 3000}, std::uint64_t(200 + i)});
    }
    QElapsedTimer making;
    making.start();
    if (!make_fixtures(jobs)) {
        std::fprintf(stderr, "could not write the fixtures\n");
        return 1;
    }
    for (int i = 0; i < GRID_COUNT; ++i) {
        grid_files << QDir(grid_folder).filePath(QStringLiteral("cell_%1.jpg").arg(i + 1, 3, 10, QLatin1Char('0')));
        if (!QFileInfo::exists(grid_files.back()) && !QFile::copy(grid_sources[i % GRID_DISTINCT], grid_files.back())) {
            std::fprintf(stderr, "cannot copy to %s\n", qPrintable(grid_files.back()));
            return 1;
        }
    }
    std::printf("fixtures ready in %.1f s\n", making.elapsed() / 1000.0);

    skava::ensure_decoder_ready();
    // As the program's start-up does, while the fixtures' grid is made.
    const std::jthread font_warm_up = skava::warm_up_symbol_fonts();
    const QScreen* screen = QGuiApplication::primaryScreen();
    std::printf("screen %dx%d, %d cores\n", screen->geometry().width(), screen->geometry().height(),
                QThread::idealThreadCount());
    std::fflush(stdout);

    // The grid first, while the process holds little else, so that its
    // memory figure is its own.
    const std::vector<Row> grid_rows = bench_grid(grid_files, GRID_DISTINCT);
    const std::vector<Row> nav_rows = bench_navigation(nav_files);
    const std::vector<Row> pan_rows = bench_pan_zoom(nav_files.first());

    print_table("1. Next picture (8 JPEGs of 6000x4000)", nav_rows);
    print_table("2. Pan and zoom (6000x4000 JPEG)", pan_rows);
    print_table("3. Grid of 200 JPEGs of 4000x3000", grid_rows);
    return 0;
}
