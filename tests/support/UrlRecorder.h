#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace pinlet::test {

// Stands in for the desktop's handlers of some URL schemes while it exists, recording every URL
// that QDesktopServices::openUrl() hands it instead of starting a browser or file manager.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    explicit UrlRecorder(const QStringList& schemes);
    explicit UrlRecorder(const QString& scheme) : UrlRecorder(QStringList{scheme}) {}
    ~UrlRecorder() override;

    const QList<QUrl>& urls() const { return urls_; }
    void clear() { urls_.clear(); }

public slots:
    void open(const QUrl& url);

private:
    QStringList schemes_;
    QList<QUrl> urls_;
};

} // namespace pinlet::test
