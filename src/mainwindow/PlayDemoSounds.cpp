#include "mainwindow/PlayDemoSounds.h"

#include <QTimer>

PlayDemoSounds::PlayDemoSounds(QWidget *parent) : QWidget(parent)
{
    resize(685, 38);
    audioResetTimer = new QTimer(this);
    audioResetTimer->setInterval(500);
    Event_Open();
}

PlayDemoSounds::~PlayDemoSounds() = default;

void PlayDemoSounds::Event_Open() { FileList.clear(); }

void PlayDemoSounds::AddDemoFile(const QString &file, const QString &key)
{
    FileList.insert(key.toLower(), file);
    if (isHidden())
        show();
}

void PlayDemoSounds::ResetDemo() { FileList.clear(); }

void PlayDemoSounds::Stop() {}

void PlayDemoSounds::UpdateStatus(const QString &state) { Q_UNUSED(state); }

void PlayDemoSounds::b1_Action(bool) {}
void PlayDemoSounds::b2_Action(bool) {}
void PlayDemoSounds::b3_Action(bool) {}
void PlayDemoSounds::b4_Action(bool) {}
void PlayDemoSounds::b5_Action() {}
void PlayDemoSounds::audioResetTimer_Action() {}
