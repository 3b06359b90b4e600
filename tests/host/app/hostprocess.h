#pragma once
// The built pxlm-host (beside the test program) run as a shell runs it: arguments, an
// environment, standard input closed after `input`; what it printed and its exit code back.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

struct THostRun
{
    int Exit = -1; // -1 when it crashed or did not end in time
    QByteArray Out;
    QString Err;
};

// The system's environment with the default database (and the rest of the program's data) in
// `dataHome`, never the user's own.
inline QProcessEnvironment HostEnvironment(const QString& dataHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    return env;
}

// The program's path.
inline QString HostProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("pxlm-host"));
}

// With `ownSession` the program runs in a session of its own, without a terminal to ask on;
// `program` is another copy of it.
inline THostRun RunHost(const QStringList& args, const QProcessEnvironment& env,
                        const QByteArray& input = {}, bool ownSession = false,
                        const QString& program = HostProgram())
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (ownSession)
        p.setChildProcessModifier([] { ::setsid(); });
    p.start(program, args);
    EXPECT_TRUE(p.waitForStarted(10000));
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    THostRun r;
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = p.readAllStandardOutput();
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A test with a folder of its own, a database path in it, and the program run against it.
class THostProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FDb = FDir.filePath(QStringLiteral("host.sqlite"));
    }

    // The default database and the program's other data go into the test's folder too.
    THostRun Run(const QStringList& args, const QByteArray& input = {})
    {
        return RunHost(args, HostEnvironment(FDir.filePath(QStringLiteral("data"))), input);
    }

    QTemporaryDir FDir;
    QString FDb;
};
