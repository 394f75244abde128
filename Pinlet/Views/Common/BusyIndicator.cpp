/*
 * Draws a twelve-spoke spinner. A timer advances step_ every 80 ms while the widget is visible,
 * and each repaint fades every spoke by how far it trails the current one.
 */
#include "Views/Common/BusyIndicator.h"

#include <QPainter>

#include <algorithm>

namespace pinlet {

namespace {
constexpr int spokes = 12;
} // namespace

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // The modulo wraps step 11 back to 0.
        step_ = (step_ + 1) % spokes;
        update();
    });
}

void BusyIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The timer runs only while the widget is shown, so a hidden indicator causes no repaints.
    timer_.start();
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    const QColor base = palette().color(QPalette::WindowText);
    QPen pen;
    pen.setWidthF(side / 10.0);
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < spokes; ++i) {
        // The spoke at the current step is darkest; the others fade behind it.
        const int age = (step_ - i + spokes) % spokes;
        QColor color = base;
        color.setAlphaF(static_cast<float>(0.85 - 0.65 * age / (spokes - 1)));
        pen.setColor(color);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * i / spokes);
        // Spokes run from 22% to 44% of the shorter side out from the centre, so they stay inside
        // the widget whatever its aspect ratio.
        painter.drawLine(QPointF(0, -side * 0.22), QPointF(0, -side * 0.44));
        painter.restore();
    }
}

} // namespace pinlet
