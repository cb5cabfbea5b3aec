/*
 * Maps a caught run-time error to a fixed text by testing its dynamic type against the table, row
 * by row, then shows that text with the error's place in a modal box. The first row that matches
 * wins, so the row order decides which text a derived type gets.
 */
#include "core/ErrorModul.h"

#include "platform/Dialogs.h"
#include "platform/RuntimeException.h"

namespace ErrorModul {

namespace {

struct Row
{
    bool (*matches)(const RuntimeException &);
    const char *text;
};

template<class T>
bool is(const RuntimeException &error)
{
    // The dynamic_cast on the object's address gives null unless the error is a T or derives from
    // one.
    return dynamic_cast<const T *>(&error) != nullptr;
}

// A derived type's row stands above its base's.
const Row kRows[] = {
    {&is<KeyNotFoundException>, "KeyNotFoundException in "},
    {&is<NilObjectException>, "NilObjectException in "},
    {&is<OutOfBoundsException>, "OutOfBoundsException in "},
    {&is<OutOfMemoryException>, "OutOfMemoryException in "},
    {&is<StackOverflowException>, "StackOverflowException in "},
    {&is<TypeMismatchException>, "TypeMismatchException in "},
    {&is<UnsupportedFormatException>, "UnsupportedFormatException in "},
};

} // namespace

QString ErrorText(const RuntimeException &error)
{
    for (const Row &row : kRows) {
        if (row.matches(error))
            return QString::fromLatin1(row.text);
    }
    return QStringLiteral("Unhandled RuntimeException error in ");
}

bool HandleException(const RuntimeException &error, const QString &where)
{
    try {
        Dialogs::MsgBox(ErrorText(error) + where);
        return false;
    } catch (...) {
        // When the first box throws, a plain fallback box is tried, and its own failure is
        // swallowed so no exception leaves HandleException.
        try {
            Dialogs::MsgBox(QStringLiteral("HandleException Error"));
        } catch (...) {
        }
        return true;
    }
}

} // namespace ErrorModul
