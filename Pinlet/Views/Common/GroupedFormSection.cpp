/*
 * Builds a section from an optional headline label set over a Box widget. The Box's vertical
 * layout holds one holder widget per row. Each holder carries the row's insets as its layout
 * margins and wraps the widget the caller gave. Box paints the rounded fill, the border and the
 * hairlines behind those holders, and row() unwraps a holder back to the caller's widget.
 */
#include "Views/Common/GroupedFormSection.h"

#include "Views/Common/FormStyle.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pinlet {

// The rounded box behind the rows. It draws the hairlines itself, between the rows' own
// geometries, so that a row that is hidden leaves no double line behind.
class GroupedFormSection::Box : public QWidget {
public:
    explicit Box(QWidget* parent) : QWidget(parent) {}

    QVBoxLayout* rowLayout() const { return static_cast<QVBoxLayout*>(layout()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1-pixel antialiased pen on pixel centres, so the border is
        // not clipped at the widget's edges.
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(frame, 8, 8);
        QColor fill = palette().color(QPalette::Base);
        QColor border = palette().color(QPalette::WindowText);
        border.setAlphaF(0.12f);
        painter.fillPath(path, fill);
        painter.setPen(QPen(border, 1));
        painter.drawPath(path);

        QColor hairline = palette().color(QPalette::WindowText);
        hairline.setAlphaF(0.09f);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(hairline, 1));
        const auto* rows = rowLayout();
        // A line is drawn above each visible row that follows another visible one. Three visible
        // rows get two lines, and none goes above the first.
        QWidget* previous = nullptr;
        for (int i = 0; i < rows->count(); ++i) {
            QWidget* current = rows->itemAt(i)->widget();
            // Items with no widget and hidden holders are skipped, so they neither draw a line nor
            // count as `previous`.
            if (!current || current->isHidden())
                continue;
            if (previous) {
                const int y = current->geometry().top();
                // The line runs from x 10 to width − 11, which matches the default 10-pixel row
                // inset on each side. It sits at the holder's top because the rows touch with no
                // spacing.
                painter.drawLine(10, y, width() - 11, y);
            }
            previous = current;
        }
    }
};

GroupedFormSection::GroupedFormSection(const QString& header, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    // With an empty header no label is made, and header_ stays null.
    if (!header.isEmpty()) {
        header_ = formstyle::makeLabel(header, formstyle::TextStyle::headline, this);
        header_->setContentsMargins(2, 0, 0, 0);
        outer->addWidget(header_);
    }
    box_ = new Box(this);
    rows_ = new QVBoxLayout(box_);
    rows_->setContentsMargins(0, 0, 0, 0);
    // Zero spacing makes the holders touch, so the line at each holder's top lies exactly between
    // two rows.
    rows_->setSpacing(0);
    outer->addWidget(box_);
}

void GroupedFormSection::addRow(QWidget* row, QMargins insets) {
    // The inset is the row holder's margin, so the row widget itself keeps the caller's margins.
    auto* holder = new QWidget(box_);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(insets);
    layout->setSpacing(0);
    layout->addWidget(row);
    rows_->addWidget(holder);
}

int GroupedFormSection::rowCount() const {
    return rows_->count();
}

QWidget* GroupedFormSection::row(int index) const {
    auto* item = rows_->itemAt(index);
    // An index out of range, or an item that is not a holder with a layout, gives null.
    if (!item || !item->widget() || !item->widget()->layout())
        return nullptr;
    // The holder's layout holds only the caller's row, at position 0.
    auto* inner = item->widget()->layout()->itemAt(0);
    return inner ? inner->widget() : nullptr;
}

} // namespace pinlet
