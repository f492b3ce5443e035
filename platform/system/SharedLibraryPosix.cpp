#include "platform/system/SharedLibrary.h"

#include <dlfcn.h>

namespace platform {

SharedLibrary::SharedLibrary(const char* soname)
    // RTLD_LOCAL: the library's names stay out of the program's global scope, so the functions
    // that forward to it are never taken for its own.
    : soname_(soname)
    , handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_)
        error_ = QString::fromLocal8Bit(dlerror());
}

QString SharedLibrary::failure() const {
    return QStringLiteral("%1 を読み込めません: %2").arg(QString::fromLatin1(soname_), error_);
}

void* SharedLibrary::address(const char* name) {
    if (!handle_)
        return nullptr;
    dlerror();
    void* found = dlsym(handle_, name);
    if (!found)
        error_ = QString::fromLocal8Bit(dlerror());
    return found;
}

} // namespace platform
