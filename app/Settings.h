#pragma once

#include "knowledge/store/StoreSettings.h"
#include "reportmail/send/SendEnvironment.h"

#include <QString>

namespace app {

// Every setting the program takes from outside its settings file, read once at start and
// handed down as plain values: nothing below app/ reads the environment. A new setting is a
// field of the value that uses it, one line in readSettings, and a row of the README's table.
struct Settings {
    knowledge::StoreSettings store;
    reportmail::SendEnvironment send;
};

// Reads the environment; `startFolder` is where the knowledge base lives.
Settings readSettings(const QString& startFolder);

} // namespace app
