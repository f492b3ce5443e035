#pragma once

#include <QObject>
#include <QVariantMap>

namespace platform {

// Collects the one answer (org.freedesktop.portal.Request.Response) of a portal request. QtDBus
// delivers signals only to slots named by their signature, hence a QObject of its own.
class PortalRequestAnswer : public QObject {
    Q_OBJECT
public:
    bool answered = false;
    uint response = 0;
    QVariantMap results;

public Q_SLOTS:
    void take(uint code, const QVariantMap& values) {
        answered = true;
        response = code;
        results = values;
        Q_EMIT taken();
    }

Q_SIGNALS:
    void taken();
};

} // namespace platform
