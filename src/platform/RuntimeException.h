/*
 * Declares a base exception that carries a message and an error number, and a macro that stamps
 * out named subclasses differing only in the name typeName returns. what() hands out UTF-8 bytes
 * held inside the object, so the text stays valid for as long as the exception lives.
 */
#pragma once
// Run-time error types. Catch a subclass before RuntimeException.
#include <QString>
#include <exception>

class RuntimeException : public std::exception
{
public:
    // Both arguments have defaults, so an exception may carry an empty message and error number 0.
    explicit RuntimeException(const QString &message = {}, int errorNumber = 0);
    QString message() const { return m_message; }
    int errorNumber() const { return m_errorNumber; }
    // The class name, as shown in reports ("NilObjectException").
    virtual const char *typeName() const { return "RuntimeException"; }
    // Points into m_what's buffer, so the pointer is valid only while this exception object
    // exists.
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    int m_errorNumber = 0;
    // Filled once at construction from the message; what() returns its data.
    QByteArray m_what;
};

// Each use defines a class deriving from Base that forwards both constructor arguments, and whose
// typeName returns the class name made into a string by #Name.
#define QUILLORA_RUNTIME_EXCEPTION(Name, Base)                                                   \
    class Name : public Base                                                                     \
    {                                                                                            \
    public:                                                                                      \
        explicit Name(const QString &message = {}, int errorNumber = 0)                          \
            : Base(message, errorNumber) {}                                                      \
        const char *typeName() const override { return #Name; }                                  \
    };

// Every class below derives directly from RuntimeException, so a handler for RuntimeException
// catches any of them.
QUILLORA_RUNTIME_EXCEPTION(NilObjectException, RuntimeException)
QUILLORA_RUNTIME_EXCEPTION(OutOfBoundsException, RuntimeException)
QUILLORA_RUNTIME_EXCEPTION(KeyNotFoundException, RuntimeException)
QUILLORA_RUNTIME_EXCEPTION(TypeMismatchException, RuntimeException)
QUILLORA_RUNTIME_EXCEPTION(IOException, RuntimeException)
QUILLORA_RUNTIME_EXCEPTION(UnsupportedFormatException, RuntimeException)
QUILLORA_RUNTIME_EXCEPTION(UnsupportedOperationException, RuntimeException)
QUILLORA_RUNTIME_EXCEPTION(InvalidArgumentException, RuntimeException)
QUILLORA_RUNTIME_EXCEPTION(OutOfMemoryException, RuntimeException)
QUILLORA_RUNTIME_EXCEPTION(StackOverflowException, RuntimeException)
QUILLORA_RUNTIME_EXCEPTION(ThreadAccessingUIException, RuntimeException)
QUILLORA_RUNTIME_EXCEPTION(XmlException, RuntimeException)
QUILLORA_RUNTIME_EXCEPTION(DatabaseException, RuntimeException)
QUILLORA_RUNTIME_EXCEPTION(NetworkException, RuntimeException)

#undef QUILLORA_RUNTIME_EXCEPTION
