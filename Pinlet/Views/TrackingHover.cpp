/*
 * Watches one view's enter and leave events and passes them to a callback as true or false.
 */
#include "TrackingHover.h"

#include <QEvent>
#include <QWidget>

namespace pinlet {

TrackingHover::TrackingHover(QWidget* view, std::function<void(bool)> onHover)
    : QObject(view), view_(view), onHover_(std::move(onHover)) {
    view_->installEventFilter(this);
}

bool TrackingHover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && (event->type() == QEvent::Enter || event->type() == QEvent::Leave) &&
        view_->isActiveWindow() && onHover_) {
        onHover_(event->type() == QEvent::Enter);
    }
    // Events are passed on rather than consumed, so the view still receives its own enter and
    // leave events.
    return QObject::eventFilter(watched, event);
}

TrackingHover* onTrackingHover(QWidget* view, std::function<void(bool)> action) {
    return new TrackingHover(view, std::move(action));
}

} // namespace pinlet
