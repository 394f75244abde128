#pragma once

#include <QAbstractButton>
#include <QKeySequence>

class QHBoxLayout;
class QLabel;
class QShortcut;

namespace pinlet {

// Named as in the documents, where it is a button style; here it is the button itself.
//
// A clickable row of the panel, drawn like an item of a native menu: it spans the panel's full
// width, its label sits at the leading edge inside fixed insets, and while the pointer is over
// it (as the hover hook reports) a faint rounded fill lies behind it. The fill switches at once,
// and pressing the row changes nothing about its look.
class MenuItemButtonStyle : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int verticalInset = 3;
    static constexpr int horizontalInset = 9;
    static constexpr qreal cornerRadius = 4;

    // A row labelled with `text`, shown as plain text.
    explicit MenuItemButtonStyle(const QString& text, QWidget* parent = nullptr);
    // A row whose label is `label`; the row takes ownership.
    explicit MenuItemButtonStyle(QWidget* label, QWidget* parent = nullptr);

    QWidget* label() const { return label_; }
    bool isHovering() const { return hovering_; }

    // Gives the row a keyboard shortcut, shown at the trailing edge as menus do. The shortcut
    // acts at once, while the row's window is active; a button's own shortcut would first play a
    // click animation.
    void setMenuShortcut(const QKeySequence& shortcut);
    QKeySequence menuShortcut() const;

signals:
    void hoveringChanged(bool hovering);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setHovering(bool hovering);

    QHBoxLayout* layout_;
    QWidget* label_;
    QLabel* shortcutHint_ = nullptr;
    QShortcut* shortcut_ = nullptr;
    bool hovering_ = false;
};

} // namespace pinlet
