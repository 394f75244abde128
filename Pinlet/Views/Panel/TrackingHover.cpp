/*
 * Installs itself as an event filter on one view and turns its Enter, Leave and Hide events into
 * hover callbacks, with inside_ recording what was last reported.
 */
#include "Views/Panel/TrackingHover.h"

#include <QEvent>
#include <QWidget>

namespace pinlet {

TrackingHover::TrackingHover(QWidget* view, std::function<void(bool)> onHover)
    : QObject(view), view_(view), onHover_(std::move(onHover)) {
    view_->installEventFilter(this);
}

bool TrackingHover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && onHover_) {
        const QEvent::Type type = event->type();
        // Enter and Leave in an inactive window change nothing, not even inside_, so a later Hide
        // reports no leave for them.
        if ((type == QEvent::Enter || type == QEvent::Leave) && view_->isActiveWindow()) {
            inside_ = type == QEvent::Enter;
            onHover_(inside_);
        } else if (type == QEvent::Hide && inside_) {
            inside_ = false;
            onHover_(false);
        }
    }
    // The event is never consumed, so the view still handles it.
    return QObject::eventFilter(watched, event);
}

TrackingHover* onTrackingHover(QWidget* view, std::function<void(bool)> action) {
    return new TrackingHover(view, std::move(action));
}

} // namespace pinlet
