/*
 * Hands out the single CoreEvents object, built on first use.
 */
#include "core/CoreEvents.h"

CoreEvents &CoreEvents::instance()
{
    static CoreEvents events;
    return events;
}
