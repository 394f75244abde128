#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

namespace pinlet::test {

// Stands in for the desktop's handler of one URL scheme while it exists, recording every URL
// that QDesktopServices::openUrl() hands it instead of starting a browser or file manager.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    explicit UrlRecorder(const QString& scheme);
    ~UrlRecorder() override;

    const QList<QUrl>& urls() const { return urls_; }

public slots:
    void open(const QUrl& url);

private:
    QString scheme_;
    QList<QUrl> urls_;
};

} // namespace pinlet::test
