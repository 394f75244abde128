#pragma once

#include <QMargins>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace pinlet {

// One section of a grouped form: an optional header title above a rounded box whose rows are
// separated by hairlines. Rows get the form's default inset; a row that wants a different inset
// says so when it is added.
class GroupedFormSection : public QWidget {
    Q_OBJECT
public:
    static QMargins defaultRowInsets() { return {10, 7, 10, 7}; }

    explicit GroupedFormSection(const QString& header = {}, QWidget* parent = nullptr);

    // The section takes ownership of `row`.
    void addRow(QWidget* row, QMargins insets = defaultRowInsets());
    int rowCount() const;
    QWidget* row(int index) const;
    // Null when the section has no header.
    QLabel* headerLabel() const { return header_; }

private:
    class Box;

    QLabel* header_ = nullptr;
    Box* box_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

} // namespace pinlet
