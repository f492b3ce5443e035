// Opens a store with its key and ends: the part of start-up that protecting the file costs.
// Usage: startup_keyed_open FILE KEY
#include "platform/store/SqlDatabase.h"

#include <QString>

int main(int argc, char* argv[]) {
    if (argc != 3)
        return 2;
    platform::SqlDatabase::OpenOptions options;
    options.path = QString::fromLocal8Bit(argv[1]);
    options.key = QString::fromLocal8Bit(argv[2]);
    return platform::SqlDatabase::open(options).ok() ? 0 : 1;
}
