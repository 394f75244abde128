#include "Views/Settings/LogEntryRow.h"

#include "Views/Common/FormStyle.h"
#include "Views/Settings/LogEntryModel.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace pinlet {

namespace {

constexpr QChar breakOpportunity(0x200B); // zero width space

// Punctuation after which a line may break. Log messages join words with these
// ("messageManager.performDatabaseOperation.success", "key=value", paths), where the Unicode
// line-breaking rules see one long word and would cut it at whatever letter reaches the edge.
// Opening brackets and quotes belong to what follows them, and apostrophes to their word.
bool breaksAfter(QChar character) {
    switch (character.category()) {
    case QChar::Punctuation_Open:
    case QChar::Punctuation_InitialQuote:
        return false;
    default:
        break;
    }
    if (character == QLatin1Char('\'') || character == QLatin1Char('"') || character == QChar(0x2019))
        return false;
    return character.isPunct() || character == QLatin1Char('=') || character == QLatin1Char('|') ||
           character == QLatin1Char('+') || character == QLatin1Char('>');
}

// QTextLayout only breaks lines at the Unicode line separator and breaks words only where the
// Unicode rules allow. A message's own line breaks become line separators, and a zero width
// space after joining punctuation lets a line end there; numbers such as "3.14" stay whole.
QString wrappable(const QString& message) {
    QString text;
    text.reserve(message.size() + message.size() / 8);
    for (qsizetype i = 0; i < message.size(); ++i) {
        const QChar character = message[i];
        if (character == QLatin1Char('\r')) {
            text += QChar::LineSeparator;
            if (i + 1 < message.size() && message[i + 1] == QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (character == QLatin1Char('\n')) {
            text += QChar::LineSeparator;
            continue;
        }
        text += character;
        if (!breaksAfter(character) || i + 1 >= message.size())
            continue;
        const QChar next = message[i + 1];
        const bool withinNumber = i > 0 && message[i - 1].isDigit() && next.isDigit();
        if (next.isLetterOrNumber() && !withinNumber)
            text += breakOpportunity;
    }
    return text;
}

// The width a row lays its text out in: the list's, less room for the scroll bar whether the bar
// shows or not. The list lays its rows out again only when its height changes; were the width to
// follow the bar, a row painted after the bar appeared would wrap onto more lines than the list
// gave it room for, and cover the next.
int rowWidth(const QStyleOptionViewItem& option) {
    if (const auto* view = qobject_cast<const QAbstractScrollArea*>(option.widget))
        return view->maximumViewportSize().width() - view->verticalScrollBar()->sizeHint().width();
    return option.rect.width();
}

} // namespace

LogEntryRow::LogEntryRow(QObject* parent) : QStyledItemDelegate(parent) {}

void LogEntryRow::layOut(QTextLayout& layout, int width) {
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(textOption);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

QStringList LogEntryRow::wrappedLines(const QString& message, const QFont& font, int width) {
    QTextLayout layout(wrappable(message), font);
    layOut(layout, width);
    QStringList lines;
    for (int index = 0; index < layout.lineCount(); ++index) {
        const QTextLine line = layout.lineAt(index);
        QString text = layout.text().mid(line.textStart(), line.textLength());
        text.remove(breakOpportunity);
        text.remove(QChar::LineSeparator);
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        lines << text;
    }
    return lines;
}

int LogEntryRow::messageHeight(const QString& message, const QFont& font, int width) const {
    QTextLayout layout(wrappable(message), font);
    layOut(layout, width);
    return static_cast<int>(std::ceil(layout.boundingRect().height()));
}

LogEntryRow::Geometry LogEntryRow::geometry(const QRect& row, const QString& message, const QFont& base,
                                            const QString& repeatText) const {
    const QFont caption = formstyle::font(formstyle::TextStyle::caption, base);
    const QFont body = formstyle::font(formstyle::TextStyle::body, base);
    const int top = row.top() + verticalPadding;
    const int captionHeight = QFontMetrics(caption).height();
    Geometry geometry;
    geometry.time = QRect(row.left(), top, timeColumnWidth, captionHeight);
    geometry.level = QRect(geometry.time.right() + 1 + spacing, top, levelColumnWidth, captionHeight);
    const int messageLeft = geometry.level.right() + 1 + spacing;
    const int messageWidth = std::max(1, row.right() + 1 - messageLeft);
    geometry.message = QRect(messageLeft, top, messageWidth, messageHeight(message, body, messageWidth));
    geometry.repeats = QRect(messageLeft, geometry.message.bottom() + 1, messageWidth,
                             repeatText.isEmpty() ? 0 : captionHeight);
    return geometry;
}

QSize LogEntryRow::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QString message = index.data(Qt::DisplayRole).toString();
    const int width = rowWidth(option);
    const Geometry parts = geometry(QRect(0, 0, width, 0), message, option.font,
                                    index.data(LogEntryModel::repeatTextRole).toString());
    const int contentHeight = std::max(
        {parts.time.height(), parts.level.height(), parts.message.height() + parts.repeats.height()});
    return {width, contentHeight + 2 * verticalPadding};
}

void LogEntryRow::paint(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
    const QString message = index.data(Qt::DisplayRole).toString();
    const QString repeatText = index.data(LogEntryModel::repeatTextRole).toString();
    const Geometry parts =
        geometry(QRect(option.rect.topLeft(), QSize(rowWidth(option), option.rect.height())), message,
                 option.font, repeatText);
    const QFont caption = formstyle::font(formstyle::TextStyle::caption, option.font);
    const QFont body = formstyle::font(formstyle::TextStyle::body, option.font);

    painter->save();
    painter->setFont(caption);
    painter->setPen(formstyle::secondaryTextColor(option.palette));
    painter->drawText(parts.time, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      index.data(LogEntryModel::timeTextRole).toString());
    painter->setPen(index.data(LogEntryModel::levelColorRole).value<QColor>());
    painter->drawText(parts.level, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      index.data(LogEntryModel::levelTextRole).toString());

    QTextLayout layout(wrappable(message), body);
    layOut(layout, parts.message.width());
    painter->setPen(option.palette.color(QPalette::Text));
    layout.draw(painter, parts.message.topLeft());

    if (!repeatText.isEmpty()) {
        painter->setFont(caption);
        painter->setPen(formstyle::secondaryTextColor(option.palette));
        painter->drawText(
            parts.repeats, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
            QFontMetrics(caption).elidedText(repeatText, Qt::ElideRight, parts.repeats.width()));
    }
    painter->restore();
}

} // namespace pinlet
