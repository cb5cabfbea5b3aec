#pragma once
// Stands in for the desktop's handler of a URL scheme (QDesktopServices::setUrlHandler(scheme,
// &recorder, "open")) and keeps what it was asked to open.
#include <QList>
#include <QObject>
#include <QUrl>

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};
