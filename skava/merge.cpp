/*
 * Draws the merge overlay and chooses the window that a dragged window would merge with.
 * MergeHighlight is a hidden, focus-less, translucent top-level window styled by STYLE, and
 * cover_window places it over a target. pick_merge_target scores each candidate by the area it
 * shares with the dragged rectangle.
 */
#include "skava/merge.h"

#include <QPainter>
#include <QStyleOption>

namespace skava {

const QString MergeHighlight::STYLE =
    QStringLiteral("background: rgba(88, 166, 255, 0.12); border: 3px solid rgba(88, 166, 255, 0.8); border-radius: 6px;");

MergeHighlight::MergeHighlight() : QWidget(nullptr) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setStyleSheet(STYLE);
    hide();
}

void MergeHighlight::cover_window(QWidget* target) {
    setGeometry(target->geometry());
    show();
    raise();
}

void MergeHighlight::paintEvent(QPaintEvent*) {
    // A plain QWidget draws its style sheet's background and border only when asked to.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

int pick_merge_target(const QRect& dragged, const QList<QRect>& candidates) {
    int best = -1;
    qint64 best_area = 0;
    // Areas are 64-bit products, so large rectangles cannot overflow int.
    const qint64 dragged_area = qint64(dragged.width()) * dragged.height();
    for (int i = 0; i < int(candidates.size()); ++i) {
        const QRect overlap = dragged.intersected(candidates[i]);
        if (overlap.isEmpty())
            continue;
        const qint64 area = qint64(overlap.width()) * overlap.height();
        const qint64 smaller = std::min(dragged_area, qint64(candidates[i].width()) * candidates[i].height());
        // The overlap must exceed a tenth of the smaller window's area and strictly beat the best
        // so far, so ties keep the earlier index. Example: a 400x300 window over a 1000x800 one
        // gives a threshold of 12000, and a 200x100 overlap (20000) qualifies.
        if (area > 0.1 * double(smaller) && area > best_area) {
            best = i;
            best_area = area;
        }
    }
    return best;
}

}  // namespace skava
