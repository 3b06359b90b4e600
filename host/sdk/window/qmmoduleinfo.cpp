/*
 * Ties two texts to a window through a table shared by the whole process. The texts come from a
 * direct registration or from the innermost open scope, which GetFormModuleInfo copies into the
 * table when an unregistered window is first asked about. The window then keeps them after the
 * scope closes.
 */
#include "qmmoduleinfo.h"

#include <QHash>
#include <QList>
#include <QWidget>

namespace {
struct Info
{
    QString text1;
    QString text2;
    QMetaObject::Connection onDestroyed;
};

// Keyed by address; an entry is removed when its window is destroyed, so an address that a new
// window reuses never finds the old texts.
QHash<const QObject*, Info>& registry()
{
    static QHash<const QObject*, Info> r;
    return r;
}
struct PendingInfo
{
    QString text1;
    QString text2;
};

// The open TFormModuleInfoScopes, innermost last.
QList<PendingInfo>& pendingScopes()
{
    static QList<PendingInfo> s;
    return s;
}
} // namespace

bool GetFormModuleInfo(QWidget* window, QString& text1, QString& text2)
{
    if (!window)
        return false;
    auto it = registry().constFind(window);
    if (it == registry().constEnd() && !pendingScopes().isEmpty()) {
        const PendingInfo& pending = pendingScopes().constLast();
        RegisterFormModuleInfo(window, pending.text1, pending.text2);
        // The insertion may rehash the table, so the earlier iterator cannot be reused.
        it = registry().constFind(window);
    }
    if (it == registry().constEnd())
        return false;
    text1 = it->text1;
    text2 = it->text2;
    return true;
}

void RegisterFormModuleInfo(QWidget* window, const QString& text1, const QString& text2)
{
    if (!window)
        return;
    Info& info = registry()[window];
    info.text1 = text1;
    info.text2 = text2;
    // Registering again replaces the texts but keeps the one connection.
    if (!info.onDestroyed) {
        const QObject* key = window;
        info.onDestroyed =
            QObject::connect(window, &QObject::destroyed, [key] { registry().remove(key); });
    }
}

void UnregisterFormModuleInfo(QWidget* window)
{
    const auto it = registry().find(window);
    if (it == registry().end())
        return;
    // Otherwise repeated registering and unregistering would pile up connections on a living
    // window.
    QObject::disconnect(it->onDestroyed);
    registry().erase(it);
}

TFormModuleInfoScope::TFormModuleInfoScope(const QString& text1, const QString& text2)
{
    pendingScopes().append({text1, text2});
}

TFormModuleInfoScope::~TFormModuleInfoScope()
{
    // Drops the last entry, whichever scope added it, so scopes must end in reverse order of their
    // creation.
    pendingScopes().removeLast();
}
