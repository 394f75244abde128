#pragma once

#include <QWidget>

class QLabel;
class QParallelAnimationGroup;

namespace pinlet {

class AppStateManager;
class BrowserManager;
class DiskAccessState;

// The one-line status at the trailing end of the panel's header: the connected browsers when
// the Messages database is readable, else what stands in the way. The text is cut at its end
// when it does not fit. A new text is pushed in from the top while the old one leaves towards
// the bottom.
class StatusView : public QWidget {
    Q_OBJECT
public:
    static constexpr int transitionMilliseconds = 350;

    StatusView(BrowserManager* browserManager, AppStateManager* appStateManager, QWidget* parent = nullptr);

    // "Ready" or the browsers summary while disk access works, else the disk state's text.
    QString statusLine() const;
    static QString statusLine(const DiskAccessState& state, const QString& connectedBrowsersSummary);
    // Shows the current statusLine(), with the transition when it differs from the text shown.
    void refresh();

    // The whole text shown (or arriving), before any eliding.
    QString text() const { return text_; }
    bool isInTransition() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layOutLabels();
    void elide(QLabel* label, const QString& text) const;

    BrowserManager* browserManager_;
    AppStateManager* appStateManager_;
    QLabel* current_;
    QLabel* outgoing_;
    QString text_;
    QString outgoingText_;
    QParallelAnimationGroup* transition_;
};

} // namespace pinlet
