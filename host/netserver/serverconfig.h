#pragma once
// pxlm-server's configuration: a file of "key = value" lines ("#" starts a comment), every key
// optional but `database`, `tls_cert` and `tls_key`. An unknown key or a value out of range is an
// error, so that a mistyped setting never passes silently. docs/deployment.md lists the keys.
#include <QString>
#include <QStringList>

struct TServerConfig
{
    QString Listen = QStringLiteral("127.0.0.1:8443"); // address:port; [::]:port for IPv6
    QString Database;      // libpq connection string or URI of the server's role, or an SQLite file
    QString TlsCert;       // PEM certificate chain
    QString TlsKey;        // PEM private key
    int Threads = 0;       // network threads; 0: one per core
    int PoolSize = 0;      // database connections; 0: two per core (at most 32)
    int MaxWaiting = 2000; // requests queued for a connection before 503
    int PoolWaitMs = 5000; // how long one waits at most before 503
    int MaxConnections = 20000;           // open TLS connections in all
    int MaxConnectionsPerAddress = 12000; // from one client address (a balancer is one address)
    int HeaderTimeoutS = 10;              // TLS handshake and request head
    int BodyTimeoutS = 30;                // request body
    int IdleTimeoutS = 300;               // a kept-alive connection without a request
    int WriteTimeoutS = 60;               // one piece of an answer reaching a slow reader
    int MaxBodyBytes = 4 * 1024 * 1024 + 4096; // request body (the parameter string's limit)
    int TokenHours = 10;                       // a session token's life
    int ScopeSeconds = 10;                     // a transaction scope's life from its begin
    int ScopeIdleSeconds = 3;                  // and between its requests
    int LoginDelayMs = 1000;                   // before the answer to a wrong password
    int UserFailures = 5;                      // wrong passwords in a row that lock an account ...
    int AddressFailures = 20;                  // ... or an address ...
    int LockoutSeconds = 300;                  // ... for this long
    int HashOps = 2;                           // argon2id passes
    int HashMemKib = 19456;                    // argon2id memory (KiB)
    int HashThreads = 0;                       // hashes at once; 0: one per core
    int EngineSweepSeconds = 60;               // how often runs of lost engines are ended
    QString LogFile;                           // one line per request; empty: standard error
    // The change streams: where no notices come (SQLite, a pooler) the head is read this often,
    // once for the process; runs the clock moved and the tokens of open streams are looked at
    // every few seconds; an idle stream gets a keep-alive comment.
    int PollSeconds = 2;
    int EventsTimedS = 5;
    int EventsSessionsS = 5;
    int EventsKeepAliveS = 25;

    // Reads the file; false with *error naming the line.
    bool Load(const QString& path, QString* error);
    // Fills in the defaults that depend on the machine and checks what the file left open;
    // false with *error.
    bool Resolve(QString* error);
    // The key = value text of every setting as in force (no secrets: the connection string's
    // password is left out), for --check-config.
    QStringList Describe() const;
    // Every key with its default (if any) and, for numbers, the values it takes: for --help.
    static QStringList KeysHelp();
};
