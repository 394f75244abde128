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
};

// Installs a TrackingHover on `view` that calls `action`; returns it (owned by the view).
TrackingHover* onTrackingHover(QWidget* view, std::function<void(bool)> action);

} // namespace pinlet
