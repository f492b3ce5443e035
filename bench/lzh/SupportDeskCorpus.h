#pragma once

#include <QString>

// Writes a folder that looks like a support desk's data: Shift_JIS CSV master files and logs
// with CR LF, small settings files, already-compressed binaries, nested folders; about
// `totalBytes` in a few hundred files. The same seed gives the same bytes.
qint64 writeSupportDeskCorpus(const QString& folder, qint64 totalBytes, unsigned seed);

// Files that are compressed already (as the ZIP and JPEG files users keep), which no second
// compressor shrinks: about `totalBytes` in files of about 1 MB.
qint64 writeCompressedCorpus(const QString& folder, qint64 totalBytes, unsigned seed);

// `count` tiny settings and log files (a few hundred bytes each) spread over nested folders: the
// case where the cost of each file, not of each byte, decides.
qint64 writeTinyFilesCorpus(const QString& folder, int count, unsigned seed);
