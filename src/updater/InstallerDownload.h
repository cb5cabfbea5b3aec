#pragma once
// One request of the installer download. Its libcurl work runs on the transfers' thread and a 2xx
// body goes into a partial file in the private folder through a writer thread, as a download job's
// does; a body that grows past the announced length stops the transfer. A redirect's body is read
// into nothing (up to a limit), an error page's not at all. The partial file is removed unless keepAs() made it the installer.
#include "platform/CurlTransfer.h"

class InstallerDownload : public CurlTransfer
{
    Q_OBJECT
public:
    enum Failure { NoFailure, TooLong, WriteFailed };

    explicit InstallerDownload(QObject *parent = nullptr);
    ~InstallerDownload() override;

    // Where a 2xx body goes, and the length it may not pass.
    void setTarget(const QString &folder, qint64 announcedLength);

    Failure failure() const { return m_failure; }
    // The reply was not a 2xx one, so its body was not taken (the transfer then ends cancelled).
    bool bodyRefused() const { return m_refused; }
    // After Finished: the bytes in the partial file.
    qint64 received() const;
    QString partialPath() const { return m_partial; }
    // Creates the (empty) partial file when the reply had no body; false on failure.
    bool ensurePartial();
    // Gives the complete partial file (synced to disk by the caller) the name wanted (plainName),
    // numbered when taken, never replacing anything; its path, or "" (error set) when that failed.
    QString keepAs(const QString &name, QString *error);
    // The name an installer is kept under: never hidden, never of the partial form.
    static QString plainName(const QString &name);
    // Removes the partial file.
    void discardPartial();

signals:
    void progress(qint64 received, qint64 total);

protected:
    void HeadersReceived(int status, qint64 contentLength, qint64 contentRangeStart) override;
    BodyFile BodyStarts() override;
    bool Progress(qint64 dlTotal, qint64 dlNow, qint64 ulTotal, qint64 ulNow) override;

private:
    bool bodyWanted() const { return m_status >= 200 && m_status <= 299; }
    bool redirect() const { return m_status >= 300 && m_status <= 399; }
    static constexpr qint64 kMostRedirectBody = 64 * 1024;
    void closeFile();

    QString m_folder;
    qint64 m_limit = 0;
    int m_status = 0;
    bool m_refused = false;
    int m_fd = -1;
    int m_drainFd = -1; // /dev/null, for a redirect's body
    QString m_partial;
    Failure m_failure = NoFailure;
};
