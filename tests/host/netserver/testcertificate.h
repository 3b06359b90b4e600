#pragma once
// A throwaway certificate and key for 127.0.0.1 (EC P-256, a day), made with the openssl program.
#include <QProcess>
#include <QString>

inline bool MakeTestCertificate(const QString& cert, const QString& key)
{
    return QProcess::execute(QStringLiteral("openssl"),
                             {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                              "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out",
                              cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                              "subjectAltName=IP:127.0.0.1"}) == 0;
}
