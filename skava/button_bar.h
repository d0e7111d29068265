#pragma once
// The window controls of a frame window: a floating bar at its top-right
// corner (home, mute, minimize, full screen, close) and a grab handle at its
// top-left corner.
//
// The bar is a top-level tool window of its own, not a child of the frame
// window, so that it stays above native video surfaces; it follows its window
// by filtering the window's events. The handle is a small label inside the
// window that drags it.

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace skava {

class ResizeMixin;

extern const QString WC_BTN_STYLE;
extern const QString WC_MUTE_STYLE;
extern const QString WC_CLOSE_STYLE;
extern const QString GRAB_HANDLE_STYLE;

class ButtonBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int BUTTON_SIZE = 28;
    static constexpr int SPACING = 4;
    static constexpr int MARGIN = 10;
    static constexpr int HEIGHT = 48;

    ButtonBar(QWidget* window, ResizeMixin* frame);

    // Width of a bar holding n buttons: 176 for five, 272 for eight.
    static int width_for(int button_count) {
        return BUTTON_SIZE * button_count + SPACING * (button_count - 1) + 2 * MARGIN;
    }

    // Places the bar at its window's top-right corner and lays its buttons
    // out from the right.
    void reposition();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show_on_top();

    QPointer<QWidget> _pw;
    ResizeMixin* _frame;  // valid while _pw lives
};

class GrabHandle : public QLabel {
    Q_OBJECT

public:
    explicit GrabHandle(QWidget* window);

    std::optional<QPoint> _drag_start;
    std::optional<QPoint> _win_start;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void end_drag();
};

}  // namespace skava
