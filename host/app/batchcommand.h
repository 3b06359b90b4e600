#pragma once
// pxlm-host call --batch FILE: several service calls in one transaction of the server.
#include "hostoptions.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace batchcommand {

// One call of a batch: the line it stands on (from 1), the service and its parameter string.
struct TBatchCall
{
    int Line = 0;
    QString Service;
    QString Params;
};

// Reads a batch: one "SERVICE PARAMS" per line (the service name, blanks, then the parameter
// string up to the line's end; PARAMS may be left out). Blank lines and lines starting with "#"
// are skipped; a line may end in CR LF. False with *error naming the line when the text is not
// UTF-8 or names an unknown service.
bool ParseBatch(const QByteArray& text, std::vector<TBatchCall>& calls, QString* error);

// Runs the batch of options.Args[1] ("-": standard input) as the user, all in one transaction:
// after the commit each answer is printed after a line "<!-- N SERVICE -->" (N its line); at the
// first failed call nothing is stored, nothing is printed on standard output, and the message
// names the line.
int RunBatch(const THostOptions& options);

} // namespace batchcommand
