// Which text a caught run-time error gets, and the message that names the place.
#include "core/ErrorModul.h"
#include "platform/Dialogs.h"
#include "platform/RuntimeException.h"

#include <QTest>
#include <memory>

Q_DECLARE_METATYPE(std::shared_ptr<RuntimeException>)

namespace {
// A type derived from one with a row of its own takes that row.
class SettingsNilObjectException : public NilObjectException
{
public:
    using NilObjectException::NilObjectException;
};
}

class tst_ErrorModul : public QObject
{
    Q_OBJECT
private slots:
    // Runs after every test function, so a responder installed by one test, such as the throwing
    // one in failureWhileShowingCountsAsHandled, never answers dialogs shown by the next.
    void cleanup() { Dialogs::clearTestResponder(); }

    // Each row pairs an exception object with the exact prefix ErrorText must return. Every
    // expected text ends in "in " because HandleException appends the place, as
    // messageNamesThePlaceAndIsNotHandled shows. Types without a row of their own, and the bare
    // base class, share the generic "Unhandled RuntimeException error in " text.
    void textForType_data()
    {
        QTest::addColumn<std::shared_ptr<RuntimeException>>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("nil object") << std::shared_ptr<RuntimeException>(new NilObjectException) << "NilObjectException in ";
        // The subclass declared at the top of this file must get its parent's text. So the lookup
        // has to follow inheritance and cannot match only exact types.
        QTest::newRow("derived from nil object")
            << std::shared_ptr<RuntimeException>(new SettingsNilObjectException) << "NilObjectException in ";
        QTest::newRow("out of bounds") << std::shared_ptr<RuntimeException>(new OutOfBoundsException) << "OutOfBoundsException in ";
        QTest::newRow("key not found") << std::shared_ptr<RuntimeException>(new KeyNotFoundException) << "KeyNotFoundException in ";
        QTest::newRow("type mismatch") << std::shared_ptr<RuntimeException>(new TypeMismatchException) << "TypeMismatchException in ";
        QTest::newRow("unsupported format")
            << std::shared_ptr<RuntimeException>(new UnsupportedFormatException) << "UnsupportedFormatException in ";
        QTest::newRow("out of memory") << std::shared_ptr<RuntimeException>(new OutOfMemoryException) << "OutOfMemoryException in ";
        QTest::newRow("stack overflow")
            << std::shared_ptr<RuntimeException>(new StackOverflowException) << "StackOverflowException in ";
        // IOException, XmlException and DatabaseException are expected to fall back to the generic
        // text, the same as a plain RuntimeException.
        QTest::newRow("no row: io") << std::shared_ptr<RuntimeException>(new IOException) << "Unhandled RuntimeException error in ";
        QTest::newRow("no row: xml") << std::shared_ptr<RuntimeException>(new XmlException) << "Unhandled RuntimeException error in ";
        QTest::newRow("no row: database")
            << std::shared_ptr<RuntimeException>(new DatabaseException) << "Unhandled RuntimeException error in ";
        QTest::newRow("base") << std::make_shared<RuntimeException>() << "Unhandled RuntimeException error in ";
    }

    void textForType()
    {
        QFETCH(std::shared_ptr<RuntimeException>, error);
        QFETCH(QString, text);
        // The object is passed by its base type. Its dynamic type alone has to decide the text.
        QCOMPARE(ErrorModul::ErrorText(*error), text);
    }

    void messageNamesThePlaceAndIsNotHandled()
    {
        // Every dialog is answered with 0 at once, so the message box does not block the test and
        // can be read back from Dialogs::recorded().
        Dialogs::setTestResponder([](const Dialogs::Shown &) { return 0; });
        Dialogs::clearRecorded();
        // The error is shown and HandleException returns false. The shown text is ErrorText's
        // prefix followed directly by the place string, with no separator added.
        const bool handled =
            ErrorModul::HandleException(NilObjectException("x"), QStringLiteral("AppPreferences.Method.loadPreferences"));
        QCOMPARE(handled, false);
        const auto shown = Dialogs::recorded();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().kind, Dialogs::Kind::MsgBox);
        QCOMPARE(shown.first().text, QString("NilObjectException in AppPreferences.Method.loadPreferences"));
    }

    void failureWhileShowingCountsAsHandled()
    {
        int calls = 0;
        // The first dialog call throws while the error is being shown, and the second returns
        // normally. HandleException is expected to catch the throw, show one more box with a fixed
        // text, and return true.
        Dialogs::setTestResponder([&calls](const Dialogs::Shown &) -> int {
            if (++calls == 1)
                throw OutOfMemoryException();
            return 0;
        });
        Dialogs::clearRecorded();
        QCOMPARE(ErrorModul::HandleException(IOException(), QStringLiteral("here")), true);
        // Exactly two dialog calls: the one that threw and the one carrying the fallback text.
        QCOMPARE(calls, 2);
        const auto shown = Dialogs::recorded();
        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown.last().text, QString("HandleException Error"));
    }
};

QTEST_MAIN(tst_ErrorModul)
#include "tst_ErrorModul.moc"
