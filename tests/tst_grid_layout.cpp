// The grid's arithmetic without widgets: the balanced row partition, the
// automatic column choice, the cell rectangles, the size a new grid opens at,
// the aspect of a file and the placement of the remove buttons.

#include "skava/grid_layout.h"
#include "support/fixtures.h"

#include <QTemporaryDir>
#include <QtTest>

#include <random>

using namespace skava;

// Registers GridLayoutMode with Qt's meta-type system so it can serve as a QTest data column and a
// QFETCH type.
Q_DECLARE_METATYPE(GridLayoutMode)

namespace {

using Aspects = std::vector<double>;
using Rects = std::vector<QRect>;

// Gives count copies of the same aspect.
Aspects repeated(int count, double aspect) { return Aspects(size_t(count), aspect); }

// Aspect lists without degenerate values, the same on every run.
Aspects varied_aspects(unsigned seed, int count) {
    // A fixed seed per data row keeps the inputs reproducible. The aspects lie in [0.3, 3.0).
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> aspect(0.3, 3.0);
    Aspects aspects;
    for (int i = 0; i < count; ++i)
        aspects.push_back(aspect(generator));
    return aspects;
}

// Rectangles are compared as text of the form (x,y,w,h) joined by spaces, so a failure prints both
// full lists.
QString describe(const Rects& rects) {
    QStringList parts;
    for (const QRect& r : rects)
        parts.append(QStringLiteral("(%1,%2,%3,%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
    return parts.join(u' ');
}

}  // namespace

class TestGridLayout : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Every fixture lives in the temporary directory, which QTemporaryDir removes when the test
    // object is destroyed.
    QString file(const QString& name) const { return dir.filePath(name); }

private slots:
    // Writes pictures of known size: 300 x 100 for aspect 3, 90 x 270 for a third, 64 x 48 for
    // four thirds and a 40 x 20 animated GIF for 2. broken.png holds 200 bytes of 'x', and the
    // .webm and .txt files hold plain text.
    void initTestCase() {
        QVERIFY(dir.isValid());
        QVERIFY(fixtures::save_image(fixtures::ramp_image(300, 100), file("wide.png")));
        QVERIFY(fixtures::save_image(fixtures::ramp_image(90, 270), file("tall.jpg")));
        QVERIFY(fixtures::save_image(fixtures::ramp_image(64, 48), file("CAPS.PNG")));
        QVERIFY(fixtures::make_animated_gif(file("anim.gif"), 40, 20));
        QVERIFY(fixtures::write_bytes(file("broken.png"), QByteArray(200, 'x')));
        QVERIFY(fixtures::write_bytes(file("fake.webm"), "not a video"));
        QVERIFY(fixtures::write_bytes(file("notes.txt"), "text"));
        // A 300 x 100 PNG cut off inside its pixel data: the header alone gives the size.
        const QByteArray png = fixtures::read_bytes(file("wide.png"));
        QVERIFY(png.size() > 200);
        QVERIFY(fixtures::write_bytes(file("cut.png"), png.left(120)));
    }

    // --- Row partition ---------------------------------------------------------

    void compute_rows_data() {
        // The row count is ceil(count / limit), and files are dealt out in order with the longer
        // rows first and lengths differing by at most one. 5 files at limit 4 give 2 rows of 3 and
        // 2; 7 files at 3 give 3 rows of 3, 2 and 2. Aspects do not change the split, and a limit
        // of 0 or below acts as 1.
        QTest::addColumn<Aspects>("aspects");
        QTest::addColumn<int>("max_cols");
        QTest::addColumn<GridRows>("rows");
        QTest::newRow("5 at 4: 3 and 2, not 4 and 1") << repeated(5, 1.0) << 4 << GridRows{{0, 1, 2}, {3, 4}};
        QTest::newRow("7 at 3") << repeated(7, 1.0) << 3 << GridRows{{0, 1, 2}, {3, 4}, {5, 6}};
        QTest::newRow("8 at 3") << repeated(8, 1.0) << 3 << GridRows{{0, 1, 2}, {3, 4, 5}, {6, 7}};
        QTest::newRow("9 at 4") << repeated(9, 1.0) << 4 << GridRows{{0, 1, 2}, {3, 4, 5}, {6, 7, 8}};
        QTest::newRow("4 at 4: one row") << repeated(4, 1.0) << 4 << GridRows{{0, 1, 2, 3}};
        QTest::newRow("2 at 10: one row") << repeated(2, 1.0) << 10 << GridRows{{0, 1}};
        QTest::newRow("aspects do not matter") << Aspects{0.2, 9.0, 1.0, 0.01, 4.0} << 4
                                               << GridRows{{0, 1, 2}, {3, 4}};
        QTest::newRow("no files, no rows") << Aspects{} << 4 << GridRows{};
        QTest::newRow("limit 0 counts as 1") << repeated(3, 1.0) << 0 << GridRows{{0}, {1}, {2}};
        QTest::newRow("negative limit counts as 1") << repeated(2, 1.0) << -3 << GridRows{{0}, {1}};
    }
    void compute_rows() {
        QFETCH(Aspects, aspects);
        QFETCH(int, max_cols);
        QFETCH(GridRows, rows);
        QCOMPARE(_compute_rows(aspects, max_cols), rows);
    }

    // --- Column choice ---------------------------------------------------------

    void choose_columns_data() {
        // In Auto mode the candidates are column limits 1 to min(max_columns, count), each scored
        // against the content width and height. A tie goes to fewer columns, and with no candidate
        // at all (limit 0, or no files) the result is 1. OneRow returns the file count whatever
        // the limit, 7 columns for a limit of 2. TwoRow returns ceil(count / 2): 5 files give 3, 2
        // give 1 and 1 gives 1.
        QTest::addColumn<Aspects>("aspects");
        QTest::addColumn<GridLayoutMode>("mode");
        QTest::addColumn<int>("max_columns");
        QTest::addColumn<int>("content_width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("columns");
        // 1 column needs 6 + 1321.5 + 991.1 px of height, 2 columns 570.4: 2 fits 571 best.
        QTest::newRow("4:3 and 16:9 in one row") << Aspects{4.0 / 3, 16.0 / 9} << GridLayoutMode::Auto << 4 << 1762
                                                << 571 << 2;
        // Limits 3 and 4 both give rows of 3 and 2, so the scores are equal.
        QTest::newRow("a tie goes to fewer columns") << repeated(5, 1.5) << GridLayoutMode::Auto << 4 << 1706 << 956
                                                    << 3;
        QTest::newRow("a tall window wants one column") << repeated(3, 1.0) << GridLayoutMode::Auto << 4 << 296
                                                       << 904 << 1;
        // Every candidate needs over 100 times the height: all scores are ln 100.
        QTest::newRow("fits below 0.01 all tie at ln 100") << repeated(3, 0.01) << GridLayoutMode::Auto << 4 << 1000
                                                          << 50 << 1;
        // The same files with a little more height: one row now fits 3% of it and wins.
        QTest::newRow("just above the bound it counts") << repeated(3, 0.01) << GridLayoutMode::Auto << 4 << 1000
                                                       << 300 << 3;
        QTest::newRow("a limit above the count tries up to the count")
            << repeated(3, 1.0) << GridLayoutMode::Auto << 10 << 1000 << 100 << 3;
        QTest::newRow("limit 0: no candidate, 1 column") << repeated(3, 1.0) << GridLayoutMode::Auto << 0 << 1000
                                                        << 100 << 1;
        QTest::newRow("auto without files") << Aspects{} << GridLayoutMode::Auto << 4 << 1000 << 100 << 1;
        QTest::newRow("one row holds every file") << repeated(7, 1.0) << GridLayoutMode::OneRow << 2 << 400 << 2000
                                                 << 7;
        QTest::newRow("two rows of 5 files") << repeated(5, 1.0) << GridLayoutMode::TwoRow << 9 << 400 << 300 << 3;
        QTest::newRow("two rows of 2 files") << repeated(2, 1.0) << GridLayoutMode::TwoRow << 9 << 4000 << 30 << 1;
        QTest::newRow("two rows of 1 file") << repeated(1, 1.0) << GridLayoutMode::TwoRow << 4 << 400 << 300 << 1;
    }
    void choose_columns() {
        QFETCH(Aspects, aspects);
        QFETCH(GridLayoutMode, mode);
        QFETCH(int, max_columns);
        QFETCH(int, content_width);
        QFETCH(int, height);
        QFETCH(int, columns);
        QCOMPARE(skava::choose_columns(aspects, mode, max_columns, content_width, height), columns);
    }

    // --- Cell rectangles ---------------------------------------------------------

    void layout_cells_data() {
        // Cells sit inside a margin of GAP = 2 px with 2 px between them. Each cell but the last
        // gets its truncated share, aspect ÷ row sum × content width, and the last cell takes the
        // rest after the gaps. For example, 1766 − 4 = 1762, then 4/3 ÷ (4/3 + 16/9) × 1762 =
        // 755.1 → 755, leaving 1762 − 755 − 2 = 1005.
        QTest::addColumn<Aspects>("aspects");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<GridLayoutMode>("mode");
        QTest::addColumn<int>("max_columns");
        QTest::addColumn<Rects>("cells");
        QTest::newRow("4:3 and 16:9 side by side")
            << Aspects{4.0 / 3, 16.0 / 9} << QSize(1766, 571) << GridLayoutMode::Auto << 4
            << Rects{{2, 2, 755, 567}, {759, 2, 1005, 567}};
        // The first row splits as 1706 × 1.5 / 4.5 = 568.7 → 568 twice, with the last cell 1706 −
        // 2·568 − 4 = 566 wide. The second row splits as 1706 / 2 = 853, leaving 1706 − 853 − 2 =
        // 851.
        QTest::newRow("five 3:2 in rows of 3 and 2")
            << repeated(5, 1.5) << QSize(1710, 956) << GridLayoutMode::Auto << 4
            << Rects{{2, 2, 568, 380}, {572, 2, 568, 380}, {1142, 2, 566, 380}, {2, 384, 853, 570},
                     {857, 384, 851, 570}};
        // The aspects below are exact binary fractions and make the natural
        // heights powers of two, so the expected pixels carry no rounding doubt.
        QTest::newRow("one cell fills the window but the margins")
            << Aspects{396.0 / 128} << QSize(400, 300) << GridLayoutMode::Auto << 4 << Rects{{2, 2, 396, 296}};
        // The sliver's share is 396 × (1/1024) ÷ (396/128) = 0.125 px, yet it still gets one pixel
        // and the row still ends at x 397.
        QTest::newRow("one row: a sliver of a file gets 1 pixel")
            << Aspects{1.0 / 1024, 396.0 / 128 - 1.0 / 1024} << QSize(400, 300) << GridLayoutMode::OneRow << 1
            << Rects{{2, 2, 1, 296}, {4, 2, 394, 296}};
        // Each file is 256 high at the full width of 396. Both rows together get the 296 px of
        // content height less one gap, so each is (296 − 2) / 2 = 147 high.
        QTest::newRow("two rows stack two files")
            << repeated(2, 396.0 / 256) << QSize(400, 300) << GridLayoutMode::TwoRow << 4
            << Rects{{2, 2, 396, 147}, {2, 151, 396, 147}};
        // Row one holds two files with a combined aspect of 792/512, so it is 256 high at a width
        // of 396; row two is 512 high. Fitting 768 into 294 scales them to 98 and 196.
        QTest::newRow("two rows of three files: 2 and 1")
            << repeated(3, 396.0 / 512) << QSize(400, 300) << GridLayoutMode::TwoRow << 4
            << Rects{{2, 2, 198, 98}, {202, 2, 196, 98}, {2, 102, 396, 196}};
        QTest::newRow("limit 1 puts each file in a row of its own")
            << repeated(2, 396.0 / 256) << QSize(400, 300) << GridLayoutMode::Auto << 1
            << Rects{{2, 2, 396, 147}, {2, 151, 396, 147}};
        // Empty input, a zero or negative window side, and a 4 px wide window (no content inside
        // the margins) all give no cells. A 5 px wide window leaves one content pixel, which
        // one_content_pixel_is_enough shows is still enough for a cell.
        QTest::newRow("no files") << Aspects{} << QSize(400, 300) << GridLayoutMode::Auto << 4 << Rects{};
        QTest::newRow("zero width") << repeated(2, 1.0) << QSize(0, 300) << GridLayoutMode::Auto << 4 << Rects{};
        QTest::newRow("zero height") << repeated(2, 1.0) << QSize(400, 0) << GridLayoutMode::Auto << 4 << Rects{};
        QTest::newRow("negative width") << repeated(2, 1.0) << QSize(-10, 300) << GridLayoutMode::Auto << 4
                                       << Rects{};
        QTest::newRow("negative height") << repeated(2, 1.0) << QSize(400, -1) << GridLayoutMode::OneRow << 4
                                        << Rects{};
        QTest::newRow("no content width inside the margins")
            << repeated(1, 1.0) << QSize(4, 300) << GridLayoutMode::Auto << 4 << Rects{};
    }
    void layout_cells() {
        QFETCH(Aspects, aspects);
        QFETCH(QSize, window);
        QFETCH(GridLayoutMode, mode);
        QFETCH(int, max_columns);
        QFETCH(Rects, cells);
        const Rects placed = skava::layout_cells(aspects, window, mode, max_columns);
        QCOMPARE(describe(placed), describe(cells));
    }

    void one_content_pixel_is_enough() {
        const Rects placed = skava::layout_cells({1.0}, QSize(5, 300), GridLayoutMode::Auto, 4);
        QCOMPARE(placed.size(), size_t(1));
        QCOMPARE(placed[0].topLeft(), QPoint(2, 2));
        QCOMPARE(placed[0].width(), 1);
    }

    void one_cell_fills_any_window_data() {
        QTest::addColumn<double>("aspect");
        QTest::addColumn<QSize>("window");
        QTest::newRow("square in a wide window") << 1.0 << QSize(800, 300);
        QTest::newRow("panorama in a tall window") << 5.0 << QSize(400, 900);
        QTest::newRow("odd sizes") << 0.73 << QSize(613, 457);
        QTest::newRow("video aspect") << 16.0 / 9 << QSize(1766, 956);
    }
    // With one file, every mode gives a single cell at (2, 2) that spans the full content width
    // whatever the file's aspect. A square in an 800 x 300 window becomes 796 wide, so cells do
    // not keep the file's proportions.
    void one_cell_fills_any_window() {
        QFETCH(double, aspect);
        QFETCH(QSize, window);
        for (GridLayoutMode mode : {GridLayoutMode::Auto, GridLayoutMode::OneRow, GridLayoutMode::TwoRow}) {
            const Rects placed = skava::layout_cells({aspect}, window, mode, 4);
            QCOMPARE(placed.size(), size_t(1));
            const QRect cell = placed[0];
            QCOMPARE(cell.topLeft(), QPoint(2, 2));
            QCOMPARE(cell.width(), window.width() - 4);
            // Truncating the scaled height can lose one pixel at the bottom.
            QVERIFY2(cell.height() == window.height() - 4 || cell.height() == window.height() - 5,
                     qPrintable(describe(placed)));
        }
    }

    // Ten reproducible cases. Seed s takes counts[s % 5] files, window sizes[(3s) % 5] and limit 1
    // + s % 6, so seed 1 gives 3 files in 1920 x 1080 with a limit of 2.
    void rows_always_span_the_window_data() {
        QTest::addColumn<Aspects>("aspects");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("max_columns");
        const QSize sizes[] = {{400, 300}, {1766, 571}, {613, 1021}, {1920, 1080}, {1001, 499}};
        const int counts[] = {2, 3, 5, 7, 12};
        for (unsigned seed = 1; seed <= 10; ++seed) {
            const int count = counts[seed % 5];
            const QSize window = sizes[(seed * 3) % 5];
            const int limit = int(1 + seed % 6);
            QTest::addRow("seed %u: %d files in %dx%d, limit %d", seed, count, window.width(), window.height(), limit)
                << varied_aspects(seed, count) << window << limit;
        }
    }
    void rows_always_span_the_window() {
        QFETCH(Aspects, aspects);
        QFETCH(QSize, window);
        QFETCH(int, max_columns);
        const int n = int(aspects.size());
        for (GridLayoutMode mode : {GridLayoutMode::Auto, GridLayoutMode::OneRow, GridLayoutMode::TwoRow}) {
            const Rects placed = skava::layout_cells(aspects, window, mode, max_columns);
            // The context string carries the mode number and every rectangle into any failure
            // message.
            const QByteArray context = QByteArray::number(int(mode)) + ": " + describe(placed).toUtf8();
            QCOMPARE(int(placed.size()), n);

            // Cells in sequence order fill rows left to right, rows top to bottom.
            std::vector<std::vector<QRect>> rows;
            // A new row starts whenever a cell's y differs from the y of the current row's first
            // cell.
            for (const QRect& cell : placed) {
                if (rows.empty() || cell.y() != rows.back().front().y())
                    rows.push_back({});
                rows.back().push_back(cell);
            }
            // Starting at the margin, every row and every cell must begin exactly GAP after the
            // previous one, share the row's height and be at least 1 px wide. The last cell of
            // each row must end on the last pixel before the right margin.
            int y = GAP;
            for (const auto& row : rows) {
                QVERIFY2(row.front().y() == y, context);
                int x = GAP;
                for (const QRect& cell : row) {
                    QVERIFY2(cell.x() == x && cell.height() == row.front().height() && cell.width() >= 1, context);
                    x += cell.width() + GAP;
                }
                QVERIFY2(row.back().right() == window.width() - GAP - 1, context);
                y += row.front().height() + GAP;
            }
            // The rows fill the height, losing at most one pixel per row to truncation.
            const int bottom = rows.back().front().bottom() + 1;
            QVERIFY2(bottom <= window.height() - GAP && bottom >= window.height() - GAP - int(rows.size()), context);

            // Row counts are balanced, the longer rows first.
            for (size_t r = 1; r < rows.size(); ++r)
                QVERIFY2(rows[r].size() <= rows[r - 1].size() && rows[0].size() - rows[r].size() <= 1, context);
            // OneRow must give one row, and TwoRow two rows, or one when there is a single file.
            // In Auto, the first and longest row may not exceed the limit.
            if (mode == GridLayoutMode::OneRow)
                QCOMPARE(rows.size(), size_t(1));
            if (mode == GridLayoutMode::TwoRow)
                QCOMPARE(rows.size(), size_t(std::min(n, 2)));
            if (mode == GridLayoutMode::Auto)
                QVERIFY2(rows.front().size() <= size_t(max_columns), context);

            // Inside a row the widths follow the aspects (the last cell takes the rest).
            size_t position = 0;
            for (const auto& row : rows) {
                double sum = 0.0;
                for (size_t j = 0; j < row.size(); ++j)
                    sum += aspects[position + j];
                // Every cell but the last must be its share truncated toward zero: width ≤ share
                // and width > share − 1. A share of 754.9, for example, allows only 754.
                for (size_t j = 0; j + 1 < row.size(); ++j) {
                    const double share = aspects[position + j] / sum * (window.width() - 2 * GAP);
                    QVERIFY2(row[j].width() <= share && row[j].width() > share - 1, context);
                }
                position += row.size();
            }
        }
    }

    // --- Initial window size -------------------------------------------------------

    void initial_size_data() {
        // The first two rows yield the windows the layout rows above use. Rows that fit the width
        // take all of it, while too tall a set is capped at 956 high and narrows to match (1710
        // for five 3:2 files). With no files, or with very wide rows, the height is 300, and a
        // tiny area still gives 400 x 300.
        QTest::addColumn<Aspects>("aspects");
        QTest::addColumn<int>("max_columns");
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("size");
        const QSize full_hd(1920, 1040);  // max 1766 x 956
        QTest::newRow("4:3 and 16:9 use the full width") << Aspects{4.0 / 3, 16.0 / 9} << 4 << full_hd
                                                        << QSize(1766, 571);
        QTest::newRow("five 3:2 too tall: height capped, width follows") << repeated(5, 1.5) << 4 << full_hd
                                                                        << QSize(1710, 956);
        QTest::newRow("one tall picture") << Aspects{0.5} << 4 << full_hd << QSize(476, 956);
        QTest::newRow("the limit splits rows without a column search") << repeated(4, 1.0) << 2 << full_hd
                                                                       << QSize(950, 956);
        QTest::newRow("four squares in one row") << repeated(4, 1.0) << 4 << full_hd << QSize(1766, 445);
        // A limit of 0 puts each 4:1 file in a row of its own.
        QTest::newRow("limit 0 counts as 1") << repeated(2, 4.0) << 0 << full_hd << QSize(1766, 889);
        QTest::newRow("no files: 300 high") << Aspects{} << 4 << full_hd << QSize(1766, 300);
        QTest::newRow("no files on a small screen") << Aspects{} << 4 << QSize(300, 200) << QSize(400, 300);
        QTest::newRow("a tiny area still gives 400 x 300") << Aspects{1.0} << 4 << QSize(300, 200)
                                                           << QSize(400, 300);
        QTest::newRow("a very wide row keeps 300") << repeated(4, 10.0) << 4 << full_hd << QSize(1766, 300);
    }
    void initial_size() {
        QFETCH(Aspects, aspects);
        QFETCH(int, max_columns);
        QFETCH(QSize, available);
        QFETCH(QSize, size);
        QCOMPARE(grid_initial_size(aspects, max_columns, available), size);
    }

    // --- Aspect of a file ------------------------------------------------------------

    void aspect_of_a_file_data() {
        // A picture gives its width over its height, read even from the cut PNG. An unreadable or
        // missing picture gives 1.0, while video names and files of any other kind give 16/9.
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("aspect");
        QTest::newRow("wide PNG") << "wide.png" << 3.0;
        QTest::newRow("tall JPEG") << "tall.jpg" << 1.0 / 3;
        QTest::newRow("suffix in capitals") << "CAPS.PNG" << 4.0 / 3;
        QTest::newRow("animated GIF") << "anim.gif" << 2.0;
        QTest::newRow("only the header is read") << "cut.png" << 3.0;
        QTest::newRow("undecodable picture") << "broken.png" << 1.0;
        QTest::newRow("missing picture") << "missing.jpg" << 1.0;
        QTest::newRow("video that does not exist") << "nowhere/clip.mp4" << 1.7777777777777777;
        QTest::newRow("video that is not a video") << "fake.webm" << 1.7777777777777777;
        QTest::newRow("a file of another kind") << "notes.txt" << 1.7777777777777777;
    }
    void aspect_of_a_file() {
        QFETCH(QString, name);
        QFETCH(double, aspect);
        // QCOMPARE on doubles allows a small relative tolerance. The QVERIFY2 below demands exact
        // equality and prints the actual value to 17 significant digits when it fails.
        const double actual = _get_aspect(file(name));
        QCOMPARE(actual, aspect);
        QVERIFY2(actual == aspect, qPrintable(QString::number(actual, 'g', 17)));
    }

    // --- Remove buttons ---------------------------------------------------------------

    void remove_button_offset_data() {
        // The offsets fit x = floor((width − 28) / 2) with y = 4: 100 gives 36, 27 gives −1
        // (truncation would give 0), and 1 gives −14.
        QTest::addColumn<int>("width");
        QTest::addColumn<QPoint>("offset");
        QTest::newRow("27 wide: floor of -1/2 is -1") << 27 << QPoint(-1, 4);
        QTest::newRow("28 wide: flush") << 28 << QPoint(0, 4);
        QTest::newRow("29 wide") << 29 << QPoint(0, 4);
        QTest::newRow("100 wide") << 100 << QPoint(36, 4);
        QTest::newRow("1 wide") << 1 << QPoint(-14, 4);
    }
    void remove_button_offset() {
        QFETCH(int, width);
        QFETCH(QPoint, offset);
        QCOMPARE(skava::remove_button_offset(width), offset);
    }

    void remove_button_under_bar_data() {
        // A cell's remove button counts as under the bar when the cell's top is above y 48 and its
        // centre, x + width / 2 in integer division, lies past the limit: 714 is 728 − 14, and 810
        // is 824 − 14. For example, 665 + 50 = 715 is under and 664 + 50 = 714 is clear.
        QTest::addColumn<QRect>("cell");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<bool>("under");
        // A 1000 px window with eight buttons: the bar is 272 wide, from x 728;
        // a button whose centre lies right of 714 reaches under it.
        QTest::newRow("centre 715 at y 47") << QRect(665, 47, 100, 200) << 8 << true;
        QTest::newRow("centre 714 stays clear") << QRect(664, 47, 100, 200) << 8 << false;
        QTest::newRow("y 48 is below the bar") << QRect(665, 48, 100, 200) << 8 << false;
        QTest::newRow("odd width: 664 + 101 div 2 = 714") << QRect(664, 2, 101, 200) << 8 << false;
        QTest::newRow("odd width: 664 + 103 div 2 = 715") << QRect(664, 2, 103, 200) << 8 << true;
        QTest::newRow("top-right cell") << QRect(800, 2, 198, 300) << 8 << true;
        QTest::newRow("top-left cell") << QRect(2, 2, 400, 300) << 8 << false;
        QTest::newRow("wide cell centred left of the bar") << QRect(2, 2, 996, 300) << 8 << false;
        // Five buttons: a 176 px bar from x 824, so the limit is 810.
        QTest::newRow("five buttons: centre 811") << QRect(761, 2, 100, 200) << 5 << true;
        QTest::newRow("five buttons: centre 810") << QRect(760, 2, 100, 200) << 5 << false;
        QTest::newRow("eight buttons: centre 811") << QRect(761, 2, 100, 200) << 8 << true;
        QTest::newRow("eight buttons: centre 714 at y 0") << QRect(614, 0, 200, 50) << 8 << false;
    }
    void remove_button_under_bar() {
        QFETCH(QRect, cell);
        QFETCH(int, buttons);
        QFETCH(bool, under);
        // Every row uses a window 1000 px wide.
        QCOMPARE(skava::remove_button_under_bar(cell, 1000, buttons), under);
    }
};

QTEST_MAIN(TestGridLayout)
#include "tst_grid_layout.moc"
