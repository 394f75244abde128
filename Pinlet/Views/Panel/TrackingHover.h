#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace pinlet {

// Reports to a callback whether the pointer is inside a view: true when it enters, false when
// it leaves. Only while the view's window is the active window (a shown popup counts as
// active): in a window in the background nothing is reported, so a highlight does not follow a
// pointer that merely passes over it.
//
// A view that is hidden while the pointer is inside it (its window closed under the pointer, as
// the panel does after a click on a code) is reported as left: no window system sends that
// exit, and the view would otherwise come back on screen highlighted wherever the pointer is.
//
// It lives as a child of the view, so it goes away with the view; a view made in the place of an
// old one starts with nothing reported.
class TrackingHover : public QObject {
    Q_OBJECT
public:
    TrackingHover(QWidget* view, std::function<void(bool)> onHover);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* view_;
    std::function<void(bool)> onHover_;
    bool inside_ = false;
};

// Installs a TrackingHover on `view` that calls `action`; returns it (owned by the view).
TrackingHover* onTrackingHover(QWidget* view, std::function<void(bool)> action);

} // namespace pinlet
