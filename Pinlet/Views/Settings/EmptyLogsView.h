#pragma once

#include <QWidget>

class QLabel;

namespace pinlet {

// What the Logs tab shows when nothing was logged in the last hour.
class EmptyLogsView : public QWidget {
    Q_OBJECT
public:
    explicit EmptyLogsView(QWidget* parent = nullptr);

    QString headline() const;
    QString detail() const;
    // The "doc.text" symbol.
    QLabel* symbol() const { return symbol_; }

private:
    QLabel* symbol_ = nullptr;
    QLabel* headline_ = nullptr;
    QLabel* detail_ = nullptr;
};

} // namespace pinlet
