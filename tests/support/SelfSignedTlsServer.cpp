#include "support/SelfSignedTlsServer.h"

#include "platform/TlsTrust.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>

namespace {
// Made once with openssl req -x509 -days 36500 -subj /CN=127.0.0.1 (subjectAltName IP:127.0.0.1).
const char kCertificate[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDHDCCAgSgAwIBAgIUHteQVnHNnrLYb/wdgqz8VvNzi5AwDQYJKoZIhvcNAQEL\n"
    "BQAwFDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxMzE0MzQ0NFoYDzIxMjYx\n"
    "MTE5MTQzNDQ0WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwggEiMA0GCSqGSIb3DQEB\n"
    "AQUAA4IBDwAwggEKAoIBAQCyb6pdalY8rUXD12dZk8WrCMB1x4SwlFGAhU+heeut\n"
    "tJbDpijWfDZzZLscrZxpapFawmxBw0bDiEENGgEVVw+PjsP2A3oQAmoVu/yGE7kW\n"
    "Vonpna477DSl7bVnr4Z7VdwrMHQRWvVti4JuGNvawG8YQOVZXqzwDJPc0NOcH1cj\n"
    "f3sPMFj4LAEQqzMHRs7CYwxXHWAmE1gGH2eCwE7lo+G3QclmGPNCQLyuJ0f+OgNf\n"
    "AEYgzaLCZSq3ERhHVzoo2vYYJTaIF+UnQ0cRePR5tw9lvwRDv/x/jlxfGTsdsThN\n"
    "xLGfZ7pO1h7vgJ7AueCDqLrolM0UgD8k/17gX7iwOjqPAgMBAAGjZDBiMB0GA1Ud\n"
    "DgQWBBTs7qCCL6WjZDFij/+KvAnqyeiPDjAfBgNVHSMEGDAWgBTs7qCCL6WjZDFi\n"
    "j/+KvAnqyeiPDjAPBgNVHRMBAf8EBTADAQH/MA8GA1UdEQQIMAaHBH8AAAEwDQYJ\n"
    "KoZIhvcNAQELBQADggEBAC5K70LRvWVSftfpMy5IwBsFqHTnSDPBvVERRDzlMhGG\n"
    "5cRDKgJZ6oxBXagMnHNF9lyNpBgI1R5mWsepw5NMd96jaU2YqL2FsCXLgZn2mi7I\n"
    "d5NL2iKKgs86s5JcEn6Vsm7T3nNFz0IZgAtzaBF3v4KyoZcJahBqeVaMtacAULxh\n"
    "krJ753GjRtvswKZo878nd3oqDM0LGEr4NsezUZA1reHZOAMmXDUPEdwejqNfunYe\n"
    "SK9M/38ZXxtb5MAij/xITtM4FavCp1HVzYor61Na8SM1V+DgIK5XOqbw88Q75yOB\n"
    "/z9J0zQhl6LE7558WKjfd5QwxRygHHZliUJQd4jYHMM=\n"
    "-----END CERTIFICATE-----\n";
const char kKey[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIIEvgIBADANBgkqhkiG9w0BAQEFAASCBKgwggSkAgEAAoIBAQCyb6pdalY8rUXD\n"
    "12dZk8WrCMB1x4SwlFGAhU+heeuttJbDpijWfDZzZLscrZxpapFawmxBw0bDiEEN\n"
    "GgEVVw+PjsP2A3oQAmoVu/yGE7kWVonpna477DSl7bVnr4Z7VdwrMHQRWvVti4Ju\n"
    "GNvawG8YQOVZXqzwDJPc0NOcH1cjf3sPMFj4LAEQqzMHRs7CYwxXHWAmE1gGH2eC\n"
    "wE7lo+G3QclmGPNCQLyuJ0f+OgNfAEYgzaLCZSq3ERhHVzoo2vYYJTaIF+UnQ0cR\n"
    "ePR5tw9lvwRDv/x/jlxfGTsdsThNxLGfZ7pO1h7vgJ7AueCDqLrolM0UgD8k/17g\n"
    "X7iwOjqPAgMBAAECggEAKWHKUfXaYCITPvMSzex+eEcEU4xdEpKjQDoqmJls9hEe\n"
    "ses0J2IRQrvGxUTiNHR5l2Hlt26xV6Ge7InuXGOfgTyr578wrMvSjI3XZ8TlNPAG\n"
    "9f4SrWT/ZMf3PT+w4aOs9vs6v9eneatUKXJscpQUb7yFNC/HzbgtBpYLrXZ7QAjp\n"
    "sEX4I14RQuxNBKW5k9xWxQOTx9BIjIhYOUbiboF2zRT/JOB0GcSLeurYzbVTgv+B\n"
    "aySo8tw1bpucwPCi2RwUIDgcuDSyX0tu7n1jXdGXjK6k4u3Qoy9GTEey8bOllaKf\n"
    "R+zVjLOWAeUPtRkUTD8imRuLbu061O7iEq1ZqvcSQQKBgQDy27dKk3Q7qQTEGNcW\n"
    "BjhxbcxBnBmEWSPcgactmT4hWfk9voNilIMUlIgIVkFhIgoNjy7Orknb8OvPl48u\n"
    "0UdwuhBdc3WvnHjmAftLfyzZmk3kec1POK8/nls3OboKoD0MpNc02mvRaPsWwLN+\n"
    "FZSkYNXE0KG1UTSoozyyzJ2gIQKBgQC8F4TW7E1g+A3rRNRfdMT6uftKLFOYVxWA\n"
    "op9tCSk+1LSGB/fHPzi+H4udOkk5jVZa4mYu421YmMCfb83oyLruHEVf0inN2wBO\n"
    "q0Sy4QXq1niPLiLsUizAW8i5RK+oRlyYOB/h+3qLaos7H/84LoWQN+gwIAQJEzYa\n"
    "pgvKV9FErwKBgBczgGZCggc1FXx6dwnmnDvR5oKaHCH1tiRZypPjoPjktJf+fGTN\n"
    "lVxA+GH7g5F5BAbZl/os0meNs6mIbChn2/BcBjY3UpXtV+t5Yv2Kb8l2IVzjegbI\n"
    "fo2QXlx/SlO7jTmJAfpNp6FA60P4Mu2nuCSgD6wW1mwRDvvRZHocbC6hAoGBAIWe\n"
    "e5snAY1aiqDRI8GwNWMcjhzSQoydiMP6QyF1eZyOBLSWonokOo4t4MPQLUa6Vld4\n"
    "MDktDXf8BBL/nRq6xrjy0oHQzivUYXKBjus4mjiLJdgpYVvawLniOkULO3JikdL9\n"
    "RAEI4rR5+vEEuQ1TV0Ttwn+1rsg3op7pyMR1AFA3AoGBAOlaaFOOvHKc2aI10MlI\n"
    "2oIkuQCI4EJVApPiajJEBQikFXfHryraf/lrTXb214s/PSr0AKcPKw0lCdL2XCA6\n"
    "YiVf4BvmfYeEFRvE46hUzH54xdxc5obHsBTqlUpfxPoQtcoKfa/RFQ7vFZpHQvCh\n"
    "o/QV2WspeGg9wGuPk6Bss9J2\n"
    "-----END PRIVATE KEY-----\n";
} // namespace

SelfSignedTlsServer::SelfSignedTlsServer(QObject *parent) : QTcpServer(parent) {}

QByteArray SelfSignedTlsServer::certificatePem()
{
    return QByteArray(kCertificate);
}

void SelfSignedTlsServer::forward(QSslSocket *client)
{
    auto *upstream = new QTcpSocket(client);
    // Until the store has answered the connection, the client's bytes wait in its buffer.
    connect(client, &QAbstractSocket::readyRead, upstream, [client, upstream] {
        if (upstream->state() == QAbstractSocket::ConnectedState)
            upstream->write(client->readAll());
    });
    connect(upstream, &QAbstractSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
    connect(upstream, &QAbstractSocket::connected, client, [client, upstream] { upstream->write(client->readAll()); });
    // Whatever one side still sends reaches the other before it is closed.
    connect(upstream, &QAbstractSocket::disconnected, client, [client, upstream] {
        client->write(upstream->readAll());
        client->disconnectFromHost();
    });
    connect(client, &QAbstractSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
    upstream->connectToHost(QHostAddress::LocalHost, m_forwardPort);
}

bool SelfSignedTlsServer::start()
{
    return listen(QHostAddress::LocalHost, 0);
}

QString SelfSignedTlsServer::url(const QString &path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(path);
}

void SelfSignedTlsServer::incomingConnection(qintptr handle)
{
    auto *s = new QSslSocket(this);
    if (!s->setSocketDescriptor(handle)) {
        delete s;
        return;
    }
    s->setLocalCertificate(QSslCertificate(QByteArray(kCertificate)));
    s->setPrivateKey(QSslKey(QByteArray(kKey), QSsl::Rsa));
    connect(s, &QSslSocket::encrypted, this, [this, s] {
        ++m_handshakes;
        if (m_forwardPort) {
            forward(s);
            return;
        }
        connect(s, &QSslSocket::readyRead, s, [s] {
            s->readAll();
            s->write("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
            s->disconnectFromHost();
        });
    });
    connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
    connect(s, &QSslSocket::errorOccurred, s, [s] { s->deleteLater(); });
    s->startServerEncryption();
}

SelfSignedTlsServer::Trusted::Trusted()
{
    if (!m_authority.open())
        return;
    m_ok = m_authority.write(certificatePem()) > 0 && m_authority.flush();
    m_authority.close();
    if (m_ok)
        TlsTrust::setCaFile(m_authority.fileName());
}

SelfSignedTlsServer::Trusted::~Trusted()
{
    TlsTrust::setCaFile(QString());
}
