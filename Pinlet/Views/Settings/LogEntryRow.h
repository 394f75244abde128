#pragma once

#include <QStyledItemDelegate>

class QTextLayout;

namespace pinlet {

// Draws one entry of the log list: the time and the level in fixed columns of 50 and 40 at the
// row's top, then the message, which wraps onto as many lines as it needs, and below it, for an
// entry that flooded the log, how often it came again. Painting rows instead of building a
// widget per entry keeps an hour of a chatty log cheap to show.
class LogEntryRow : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int timeColumnWidth = 50;
    static constexpr int levelColumnWidth = 40;
    static constexpr int spacing = 10;
    static constexpr int verticalPadding = 4;

    // Where the parts of a row go within `row`; the message rectangle is as tall as its wrapped
    // text, and the line of repeats below it is empty when there is no repeat text.
    struct Geometry {
        QRect time;
        QRect level;
        QRect message;
        QRect repeats;
    };

    explicit LogEntryRow(QObject* parent = nullptr);

    Geometry geometry(const QRect& row, const QString& message, const QFont& base,
                      const QString& repeatText = {}) const;
    // The message as the row breaks it into lines of at most `width` (without the spaces that
    // end a line): at spaces and after punctuation, and inside a word only where the word alone
    // is wider than that.
    static QStringList wrappedLines(const QString& message, const QFont& font, int width);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int messageHeight(const QString& message, const QFont& font, int width) const;
    static void layOut(QTextLayout& layout, int width);
};

} // namespace pinlet
