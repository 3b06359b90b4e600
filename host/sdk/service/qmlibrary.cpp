#include "qmlibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QMutex>
#include <memory>

namespace {
QMutex g_libMutex;
QStringList g_searchPath;

// Loaded libraries by what they were loaded from; they stay loaded while the program runs.
QHash<QString, QLibrary*>& loaded()
{
    static QHash<QString, QLibrary*> libs;
    return libs;
}

QStringList overridePath()
{
    // Folders set by the program win over the environment variable, which is read afresh at each
    // call.
    if (!g_searchPath.isEmpty())
        return g_searchPath;
    const QString env = qEnvironmentVariable("PXLM_LIBRARY_PATH");
    if (env.isEmpty())
        return {};
    return env.split(QDir::listSeparator(), Qt::SkipEmptyParts);
}

// File names under which a plain library name may be found in a folder.
QStringList fileNames(const QString& name)
{
    // A name that already has a library suffix is used as it stands: on Linux "libqmCommon.so"
    // gets no second prefix or suffix.
    if (QLibrary::isLibrary(name))
        return {name};
#if defined(Q_OS_WIN)
    return {name + QStringLiteral(".dll")};
#elif defined(Q_OS_MACOS)
    return {QStringLiteral("lib") + name + QStringLiteral(".dylib"),
            name + QStringLiteral(".dylib"), QStringLiteral("lib") + name + QStringLiteral(".so"),
            name + QStringLiteral(".so")};
#else
    return {QStringLiteral("lib") + name + QStringLiteral(".so"), name + QStringLiteral(".so")};
#endif
}

QString platformName(const QString& name)
{
#if !defined(Q_OS_WIN)
    // Module code names libraries as on Windows; elsewhere the suffix is the platform's.
    if (name.endsWith(QStringLiteral(".dll"), Qt::CaseInsensitive))
        return name.left(name.size() - 4);
#endif
    return name;
}

QLibrary* loadKeyed(const QString& key, const QString& fileName)
{
    if (QLibrary* lib = loaded().value(key))
        return lib;
    auto lib = std::make_unique<QLibrary>(fileName);
    if (!lib->load())
        return nullptr; // tried again next time: the library may appear later
    // Ownership moves to the registry only once the load has succeeded; a QLibrary that failed is
    // destroyed and leaves no entry.
    QLibrary* raw = lib.release();
    loaded().insert(key, raw);
    return raw;
}
} // namespace

bool IsPlainLibraryName(const QString& name)
{
    if (name.isEmpty() || name.size() > 255)
        return false;
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(u':') ||
        name.contains(QChar(0)))
        return false;
    if (name == u"." || name == u".." || name.startsWith(u'.'))
        return false;
    return name.trimmed() == name;
}

QLibrary* LoadLibHandle(const QString& name)
{
    if (!IsPlainLibraryName(name))
        return nullptr;
    const QString plain = platformName(name);
    if (plain.isEmpty())
        return nullptr;

    QMutexLocker lock(&g_libMutex);
    const QStringList overrideDirs = overridePath();
    QStringList dirs = overrideDirs;
    if (dirs.isEmpty() && QCoreApplication::instance()) {
        // Beside the program in a build; an installed program keeps them in its private
        // library folder, which the loader's own search would not look into.
        const QString appDir = QCoreApplication::applicationDirPath();
        dirs.append(appDir);
        dirs.append(QDir::cleanPath(appDir + QStringLiteral("/../lib/pxlm")));
    }
    for (const QString& dir : std::as_const(dirs)) {
        for (const QString& file : fileNames(plain)) {
            const QFileInfo info(QDir(dir), file);
            if (!info.isFile())
                continue;
            const QString path = info.absoluteFilePath();
            if (QLibrary* lib = loadKeyed(path, path))
                return lib;
        }
    }
    if (!overrideDirs.isEmpty())
        return nullptr;
    // The loader's own search (its library path, the callers' run path).
    return loadKeyed(QStringLiteral("loader:") + plain, plain);
}

QFunctionPointer GetLibProcAddress(const QString& libraryName, const char* procName)
{
    if (!procName || !*procName)
        return nullptr;
    QLibrary* lib = LoadLibHandle(libraryName);
    // The lock is already released here; the pointer stays valid because entries are never taken
    // out of the registry.
    return lib ? lib->resolve(procName) : nullptr;
}

void SetLibrarySearchPath(const QStringList& folders)
{
    QMutexLocker lock(&g_libMutex);
    // Changes later lookups only: libraries already loaded stay in the registry and their handles
    // remain usable.
    g_searchPath = folders;
}

QStringList LibrarySearchPath()
{
    QMutexLocker lock(&g_libMutex);
    return overridePath();
}
