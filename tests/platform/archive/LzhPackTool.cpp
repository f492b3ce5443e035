// Packs a folder from the command line: lzh_pack_tool ARCHIVE FOLDER [THREADS]. The archiver
// tests run it under a file-size limit to see a write fail part way, as on a full disk.
#include "platform/archive/LzhArchiver.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>

int main(int argc, char* argv[]) {
    // Past a file-size limit the kernel sends SIGXFSZ, which would end the process; ignored, the
    // write fails with EFBIG and the archiver has to cope.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fputs("usage: lzh_pack_tool ARCHIVE FOLDER [THREADS]\n", stderr);
        return 2;
    }
    platform::LzhPackOptions options;
    if (args.size() > 3)
        options.threads = args.at(3).toInt();
    const platform::Status done = platform::packFolderIntoLzh(args.at(1), args.at(2), options);
    if (!done) {
        std::fprintf(stderr, "%d %s\n", done.error().code, qPrintable(done.error().message));
        return 1;
    }
    return 0;
}
