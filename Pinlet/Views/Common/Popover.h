#pragma once

#include <QFrame>
#include <QPainterPath>

namespace pinlet {

// A small floating panel anchored to a control, closed by a click anywhere outside it. Its
// content gets the default padding and, padding included, is never wider than 400, so longer
// text wraps inside it. The popover deletes itself once closed.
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
    void present(Edge edge);

signals:
    void dismissed();

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPoint placement(Edge edge) const;
    QPainterPath roundedOutline() const;

    QWidget* content_ = nullptr;
    QWidget* anchor_ = nullptr;
    // Whether the rounded corners are drawn translucent (a compositor shows what lies behind
    // them) or cut out with a mask.
    bool translucent_ = false;
};

} // namespace pinlet
