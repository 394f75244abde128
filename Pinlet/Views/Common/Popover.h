#pragma once

#include <QFrame>
#include <QPainterPath>

namespace pinlet {

// A small floating panel anchored to a control, closed by a click anywhere outside it. Its
// content gets the default padding and, padding included, is never wider than 400, so longer
// text wraps inside it. Wherever there is room for it, it leaves its anchor uncovered. The
// popover deletes itself once closed.
class Popover : public QFrame {
    Q_OBJECT
public:
    // Which side of the anchor the popover hangs on.
    enum class Edge { bottom, leading };

    static constexpr int maximumWidth = 400;
    static constexpr int padding = 12;

    // `content` may be null: the popover then holds only its padding.
    Popover(QWidget* content, QWidget* anchor);

    QWidget* content() const { return content_; }
    // Shows the popover on the `edge` side of its anchor. `row`, when given, is the row the
    // anchor stands in (its title, its description), which the popover leaves as readable as
    // the anchor itself: where there is no room beside the anchor, it hangs below the row or
    // above it, never over it.
    void present(Edge edge, const QWidget* row = nullptr);

signals:
    void dismissed();

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPoint placement(Edge edge, const QRect& keepClear) const;
    // Where the popover may go, in the coordinates mapToGlobal() gives.
    QRect room() const;
    QPainterPath roundedOutline() const;

    QWidget* content_ = nullptr;
    QWidget* anchor_ = nullptr;
    // Whether the rounded corners are drawn translucent (a compositor shows what lies behind
    // them) or cut out with a mask.
    bool translucent_ = false;
};

} // namespace pinlet
