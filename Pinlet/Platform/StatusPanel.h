#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace pinlet {

// The floating window that opens under the tray icon. A frameless popup: it closes when the user
// clicks anywhere else or presses Escape, and it always has the size its content asks for, so a
// row added or removed while it is open resizes it at once.
class StatusPanel : public QWidget {
    Q_OBJECT
public:
    explicit StatusPanel(const QString& title, QWidget* parent = nullptr);

    // Hosts `content` (the panel takes ownership), replacing and deleting the previous content.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

signals:
    void shown();
    void hidden();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
};

} // namespace pinlet
