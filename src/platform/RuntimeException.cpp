/*
 * Builds the exception, keeping the message also as UTF-8 bytes for what().
 */
#include "platform/RuntimeException.h"

RuntimeException::RuntimeException(const QString &message, int errorNumber)
    : m_message(message), m_errorNumber(errorNumber), m_what(message.toUtf8())
{
}
