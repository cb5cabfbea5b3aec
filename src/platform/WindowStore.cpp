#include "platform/WindowStore.h"

#include <QBackingStore>
#include <QWidget>

namespace WindowStore {

QImage *picture(QWidget *window)
{
    QBackingStore *store = window && window->isVisible() ? window->backingStore() : nullptr;
    // The store gets its size when the window first draws into it, and has a picture from then on.
    if (!store || !store->size().isValid() || store->size().isEmpty())
        return nullptr;
    QPaintDevice *device = store->paintDevice();
    return device && device->devType() == QInternal::Image ? static_cast<QImage *>(device) : nullptr;
}

} // namespace WindowStore
