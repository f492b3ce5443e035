#pragma once

#include <QString>

// Writes a folder that looks like a support desk's data: Shift_JIS CSV master files and logs
// with CR LF, small settings files, already-compressed binaries, nested folders; about
// `totalBytes` in a few hundred files. The same seed gives the same bytes.
qint64 writeSupportDeskCorpus(const QString& folder, qint64 totalBytes, unsigned seed);
