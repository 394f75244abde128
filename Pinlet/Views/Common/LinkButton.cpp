/*
 * Makes a flat push button look like a right-aligned link in the palette's link colour. Each click
 * passes its stored address to DesktopLinks::openURL.
 */
#include "Views/Common/LinkButton.h"

#include "Platform/DesktopLinks.h"
#include "Views/Common/FormStyle.h"

namespace pinlet {

LinkButton::LinkButton(const QString& text, const QUrl& url, QWidget* parent)
    : QPushButton(text, parent), url_(url) {
    formstyle::applyTextStyle(this, formstyle::TextStyle::body);
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0;"
                                 " color: palette(link); text-align: right; }"
                                 "QPushButton:hover { text-decoration: underline; }"));
    // `this` as the context object disconnects the lambda when the button is destroyed. url_ is
    // read at the moment of the click.
    connect(this, &QPushButton::clicked, this, [this] { DesktopLinks::openURL(url_); });
}

} // namespace pinlet
