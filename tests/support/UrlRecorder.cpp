#include "UrlRecorder.h"

#include <QDesktopServices>

namespace pinlet::test {

UrlRecorder::UrlRecorder(const QStringList& schemes) : schemes_(schemes) {
    for (const QString& scheme : schemes_)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlRecorder::~UrlRecorder() {
    for (const QString& scheme : schemes_)
        QDesktopServices::unsetUrlHandler(scheme);
}

void UrlRecorder::open(const QUrl& url) {
    urls_.append(url);
}

} // namespace pinlet::test
