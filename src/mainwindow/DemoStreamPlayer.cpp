#include "mainwindow/DemoStreamPlayer.h"

#include "mainwindow/DemoStreamSource.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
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
    // Without a sound device the media backend plays into nothing and calls that playing: the
    // user would hear silence under "Playing". Say why instead, also when the device goes away.
    auto *devices = new QMediaDevices(this);
    connect(devices, &QMediaDevices::audioOutputsChanged, this, [this] {
        if (errorText.isEmpty() && !QMediaDevices::audioOutputs().contains(output->device()))
            errorText = QStringLiteral("the audio output device went away");
    });
    const QString scheme = source.scheme().toLower();
    if (!source.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        errorText = QStringLiteral("not an http or https address");
    else if (output->device().isNull() || QMediaDevices::audioOutputs().isEmpty())
        errorText = QStringLiteral("no audio output device");
    else
        fetch();
}

void DemoStreamPlayer::fetch()
{
    // The player is handed the bytes rather than the address: left to itself, the media back end
    // would pick its own proxy, proxy login and certificate trust.
    stream = new DemoStreamSource(source, this);
    connect(stream, &DemoStreamSource::failed, this, [this](const QString &why) {
        if (errorText.isEmpty())
            errorText = why;
    });
    stream->start();
    player->setSourceDevice(stream, source);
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
    if (stream)
        stream->stop();
}

QString DemoStreamPlayer::Status() const
{
    if (stopped)
        return QStringLiteral("Stopped");
    if (!errorText.isEmpty())
        return QStringLiteral("Error: ") + errorText;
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
