#pragma once

class QCoreApplication;
class QTranslator;

namespace platform {

// Installs Qt's own Japanese texts (qtbase_ja.qm: the file dialog's "Look in:", the buttons of
// the message boxes) so that the dialogs Qt draws speak the program's language whatever the
// desktop's locale. Returns the installed translator, owned by `app`, or nullptr when the
// translation is not installed; the dialogs then stay in English.
QTranslator* installQtTranslation(QCoreApplication& app);

} // namespace platform
