#pragma once
// Merging two viewer windows into one grid by dragging one onto the other.
// While such a drag runs, a translucent blue overlay marks the window that a
// release would merge with.

#include <QList>
#include <QRect>
#include <QWidget>

namespace skava {

// The one overlay of the process: a frameless, always-on-top tool window
// that takes no focus.
class MergeHighlight : public QWidget {
    Q_OBJECT

public:
    MergeHighlight();

    static const QString STYLE;

    // Covers the target window, shown and on top.
    void cover_window(QWidget* target);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The merge target among candidate windows (in registry order; the dragged
// window and hidden ones left out): the largest overlap with the dragged
// window, strictly above a tenth of the smaller window's area; equal overlaps
// go to the earlier candidate. -1 when there is none.
int pick_merge_target(const QRect& dragged, const QList<QRect>& candidates);

}  // namespace skava
