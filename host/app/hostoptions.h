#pragma once
// The command line of pxlm-host: global options, then a command and its arguments.
#include <QString>
#include <QStringList>

struct THostOptions
{
    QString DbPath;   // empty: the default database; a file, or a PostgreSQL connection string
    QString ReadDbPath; // empty: reads on DbPath too; a PostgreSQL standby's connection string
    QString UserCode; // empty: the first user (on PostgreSQL: the connection role's user)
    QStringList ServerUrls; // --server: pxlm-server's https addresses, tried in turn (no --db)
    QString CaFile;   // --ca: the certificate that signed the server's (empty: the system's)
    bool Compress = false; // --compress: gzip answers from the server
    QString Command;  // "call", "seed", "pg-setup", "help", or empty (the window)
    QStringList Args; // what follows the command
};

// Whether the host works through pxlm-server instead of a database of its own.
inline bool UsesServer(const THostOptions& options)
{
    return !options.ServerUrls.isEmpty();
}

// Parses arguments (without the program name). False with *error on bad usage.
bool ParseHostOptions(const QStringList& args, THostOptions& options, QString* error);

// The text of --help.
QString HostUsage();
