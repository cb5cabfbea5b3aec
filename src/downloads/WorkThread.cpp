#include "downloads/WorkThread.h"

WorkThread::WorkThread(QObject *parent)
    : QObject(parent)
{
}

WorkThread::~WorkThread() = default;

void WorkThread::Cancel()
{
    if (cancelFlag)
        return;
    cancelFlag = true;
    emit changed();
}
