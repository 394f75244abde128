#pragma once

#include <QWidget>

class QLabel;

namespace pinlet {

class BusyIndicator;

// What the Logs tab shows while it reads the store: a spinner above "Loading logs...", centred
// in all the space offered.
class LoadingView : public QWidget {
    Q_OBJECT
public:
    explicit LoadingView(QWidget* parent = nullptr);

    QString text() const;
    BusyIndicator* indicator() const { return indicator_; }

private:
    BusyIndicator* indicator_ = nullptr;
    QLabel* label_ = nullptr;
};

} // namespace pinlet
