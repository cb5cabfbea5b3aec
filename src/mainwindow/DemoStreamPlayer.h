#pragma once
// One demo stream: opens an HTTP address when created (fetched by the program's own transfer, see
// DemoStreamSource), plays and stops it, and describes its state in a text that holds one of
// "Ready", "Loading", "Playing", "Stopped" or "Error" (also when there is no sound device to play
// to, or it goes away, and with the program's own words when the fetch fails).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QMediaPlayer;
class QAudioOutput;
class DemoStreamSource;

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
    void fetch();

    QMediaPlayer *player = nullptr;
    QAudioOutput *output = nullptr;
    QUrl source;
    QPointer<DemoStreamSource> stream; // goes by itself once the player has read it all
    QString errorText;
    bool stopped = false;
    bool started = false;
};
