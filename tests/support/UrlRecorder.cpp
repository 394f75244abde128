#include "UrlRecorder.h"

#include <QDesktopServices>

namespace pinlet::test {

UrlRecorder::UrlRecorder(const QString& scheme) : scheme_(scheme) {
    QDesktopServices::setUrlHandler(scheme_, this, "open");
}

UrlRecorder::~UrlRecorder() {
    QDesktopServices::unsetUrlHandler(scheme_);
}

void UrlRecorder::open(const QUrl& url) {
    urls_.append(url);
}

} // namespace pinlet::test
