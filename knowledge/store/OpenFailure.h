#pragma once

#include "platform/system/Prompter.h"
#include "platform/system/Result.h"

namespace knowledge {

// Why the store could not be opened; each but Busy ends the program with its own message.
enum class OpenFailure : int {
    Broken = 1,      // the file exists but is not a readable knowledge base (or the key is wrong)
    CannotCreate,    // a missing file could not be created
    CannotMakeTable, // T_Kwib could not be made
    CannotOpen,      // the file exists but could not be opened for another reason
    CannotConnect,   // the database server cannot be reached or refused the connection
    CannotPrepareServer, // the server's database lacks what T_Kwib and its index need
    Legacy,              // the file is a knowledge base of the old Access (Jet 4) format
    LegacyUnsupported,   // an Access file of a format that cannot be converted (Jet 3, ACE)
    Busy,                // another program held it locked for longer than the busy wait
};

inline platform::Error openFailure(OpenFailure kind, const QString& detail) {
    return platform::Error{static_cast<int>(kind), detail};
}

// The message that ends the program when the store did not open; `error` is a failure of
// KnowledgeStore::open.
platform::Message openFailureMessage(const platform::Error& error);

// The question at start while another program holds the knowledge base locked: Retry or Cancel.
platform::Message storeInUseAtStartMessage(const platform::Error& error);

} // namespace knowledge
