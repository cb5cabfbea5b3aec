#pragma once
// One request of the installer download: a redirect reply ends it with its target, a 2xx body is
// streamed into a new file in the private folder while its MD5 digest is computed, and a body that
// grows past the announced length stops the transfer.
#include "platform/CurlTransfer.h"

#include <QCryptographicHash>

class QFile;

class InstallerDownload : public CurlTransfer
{
    Q_OBJECT
public:
    enum Failure { NoFailure, TooLong, WriteFailed };

    explicit InstallerDownload(QObject *parent = nullptr);
    ~InstallerDownload() override;

    // Where a 2xx body goes: the folder and the name wanted (numbered when taken), and the length
    // that may not be passed.
    void setTarget(const QString &folder, const QString &name, qint64 announcedLength);

    Failure failure() const { return m_failure; }
    qint64 received() const { return m_received; }
    QString digestHex() const { return QString::fromLatin1(m_md5.result().toHex()); }
    // The written file, "" when none was created.
    QString filePath() const { return m_path; }
    // Creates the (empty) file when the body created none; false on failure.
    bool ensureFile();
    // Flushes and closes the file; false when that failed.
    bool closeFile();
    // Closes and deletes the file.
    void discardFile();

signals:
    void progress(qint64 received, qint64 total);

protected:
    bool Write(const char *data, qint64 size) override;
    bool Progress(qint64 dlTotal, qint64 dlNow, qint64 ulTotal, qint64 ulNow) override;
    void HeadersReceived(int status, qint64 contentLength, qint64 contentRangeStart) override;

private:
    QString m_folder;
    QString m_name;
    qint64 m_limit = 0;
    bool m_bodyWanted = false;
    QFile *m_file = nullptr;
    QString m_path;
    qint64 m_received = 0;
    Failure m_failure = NoFailure;
    QCryptographicHash m_md5{QCryptographicHash::Md5};
};
