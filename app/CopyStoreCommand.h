#pragma once

#include <QString>
#include <QTextStream>

namespace app {

// `kwib --copy-store FROM TO`: copies every entry of one knowledge base into another, keys
// kept. Each side is a "Kwib.mdb"-style file path or a PostgreSQL connection text (a
// postgresql:// URI or key=value words). The target is made when missing and must hold no
// entries. Prints the count; the result is the process's exit status (0 when copied).
int copyStore(const QString& from, const QString& to, const QString& password, QTextStream& out,
              QTextStream& err);

} // namespace app
