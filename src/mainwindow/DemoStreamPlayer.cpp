#include "mainwindow/DemoStreamPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>

DemoStreamPlayer::DemoStreamPlayer(const QString &address, QObject *parent)
    : QObject(parent), source(QUrl(address))
{
    player = new QMediaPlayer(this);
    output = new QAudioOutput(this);
    player->setAudioOutput(output);
    // The first error is the reason; later ones only repeat its consequences.
    connect(player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &text) {
        if (error != QMediaPlayer::NoError && errorText.isEmpty())
            errorText = text.isEmpty() ? QStringLiteral("the stream could not be played") : text;
    });
    const QString scheme = source.scheme().toLower();
    if (!source.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        errorText = QStringLiteral("not an http or https address");
    else
        player->setSource(source);
}

DemoStreamPlayer::~DemoStreamPlayer()
{
    player->stop();
}

void DemoStreamPlayer::Play()
{
    if (!errorText.isEmpty())
        return;
    stopped = false;
    started = true;
    player->play();
}

void DemoStreamPlayer::Stop()
{
    stopped = true;
    player->stop();
}

QString DemoStreamPlayer::Status() const
{
    if (!errorText.isEmpty())
        return QStringLiteral("Error: ") + errorText;
    if (stopped)
        return QStringLiteral("Stopped");
    if (!started)
        return QStringLiteral("Ready");
    switch (player->mediaStatus()) {
    case QMediaPlayer::InvalidMedia:
        return QStringLiteral("Error: the stream could not be played");
    case QMediaPlayer::EndOfMedia:
        return QStringLiteral("Stopped");
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
        return player->playbackState() == QMediaPlayer::PlayingState ? QStringLiteral("Playing")
                                                                     : QStringLiteral("Stopped");
    case QMediaPlayer::NoMedia:
    case QMediaPlayer::LoadingMedia:
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::StalledMedia:
    default:
        return QStringLiteral("Loading");
    }
}
