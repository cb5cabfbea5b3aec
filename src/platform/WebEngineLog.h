#pragma once
// The web engine reports its graphics set-up, some twenty lines, each time it starts: of use to
// whoever looks into a drawing fault, noise in everybody's terminal. It stays out unless the user
// asks for it through the toolkit's logging rules (QT_LOGGING_RULES, QT_LOGGING_CONF or a
// qtlogging.ini), whose word on it is final either way.
//
// Its "Sandboxing disabled by user." notice goes too: whoever disabled the sandbox knows it, and
// the line reads like an error. Every other message passes as it would have.
namespace WebEngineLog {

// Call once the application object exists and before the first web view.
void keepReportQuiet();

} // namespace WebEngineLog
