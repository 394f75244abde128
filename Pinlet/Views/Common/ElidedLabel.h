#pragma once

#include <QLabel>

namespace pinlet {

// A one-line plain-text label that never asks for more width than an ellipsis: when its place is
// narrower than its text, the text is drawn cut at its end with "…". text() stays whole, so the
// label still reads (and is read out) as the full text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    // The text as drawn at the current width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pinlet
