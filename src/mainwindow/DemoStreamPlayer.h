#pragma once
// One demo stream: opens an HTTP address when created, plays and stops it, and describes its
// state in a text that holds one of "Ready", "Loading", "Playing", "Stopped" or "Error" (also
// when there is no sound device to play to, or it goes away).
#include <QObject>
#include <QString>
#include <QUrl>

class QMediaPlayer;
class QAudioOutput;

class DemoStreamPlayer : public QObject
{
    Q_OBJECT
public:
    explicit DemoStreamPlayer(const QString &address, QObject *parent = nullptr);
    ~DemoStreamPlayer() override;

    // Starts playback and returns at once.
    void Play();
    void Stop();
    QString Status() const;

    QUrl address() const { return source; }

private:
    QMediaPlayer *player = nullptr;
    QAudioOutput *output = nullptr;
    QUrl source;
    QString errorText;
    bool stopped = false;
    bool started = false;
};
