#pragma once

#include <QLabel>

namespace pinlet {

enum class StatusIndicator { success, warning, error };

// The coloured symbol at the end of a Status tab row: a green check for success, a yellow
// triangle for a warning, a red cross for an error, at the size of the surrounding text.
class StatusIndicatorView : public QLabel {
    Q_OBJECT
public:
    explicit StatusIndicatorView(StatusIndicator status, QWidget* parent = nullptr);

    StatusIndicator status() const { return status_; }
    void setStatus(StatusIndicator status);

    static QString symbolName(StatusIndicator status);
    static QColor color(StatusIndicator status);

private:
    void draw();

    StatusIndicator status_;
};

} // namespace pinlet
