#pragma once
// The command line of pxlm-host: global options, then a command and its arguments.
#include <QString>
#include <QStringList>

struct THostOptions
{
    QString DbPath;   // empty: the default database
    QString UserCode; // empty: the first user
    QString Command;  // "call", "seed", "help", or empty (the window)
    QStringList Args; // what follows the command
};

// Parses arguments (without the program name). False with *error on bad usage.
bool ParseHostOptions(const QStringList& args, THostOptions& options, QString* error);

// The text of --help.
QString HostUsage();
