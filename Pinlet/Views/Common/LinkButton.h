#pragma once

#include <QPushButton>
#include <QUrl>

namespace pinlet {

// A text link: drawn in the link colour, opens its address in the default browser when clicked.
// The text is shown exactly as given.
class LinkButton : public QPushButton {
    Q_OBJECT
public:
    LinkButton(const QString& text, const QUrl& url, QWidget* parent = nullptr);

    QUrl url() const { return url_; }

private:
    QUrl url_;
};

} // namespace pinlet
