/*
 * Parses a whole batch, runs its calls inside one ServiceTransaction and prints the answers only
 * after that has succeeded. ParseBatch refuses bad text before any database or server is opened.
 * RunBatch then installs a server client or an in-process server as the provider, which has to be
 * in place before the first BussinessMethod call and is removed once the transaction is over.
 * Answers wait in memory meanwhile, paired with their calls by index.
 */
#include "batchcommand.h"

#include "consolecommands.h"
#include "hostsession.h"
#include "qmservice.h"
#include "serverstartup.h"

#include <QFile>
#include <QStringDecoder>
#include <cstdio>

namespace batchcommand {

namespace {

using consolecommands::PrintErr;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

// Splits on raw bytes and decodes afterwards, which works because no byte of a multi-byte UTF-8
// character equals a line feed, a blank or "#". On failure calls still holds the lines before the
// bad one; error may be null.
bool ParseBatch(const QByteArray& text, std::vector<TBatchCall>& calls, QString* error)
{
    calls.clear();
    int line = 0;
    qsizetype pos = 0;
    while (pos < text.size()) {
        ++line;
        qsizetype end = text.indexOf('\n', pos);
        // A last line without a line feed ends with the text; pos then lands one past the size and
        // the loop stops.
        if (end < 0)
            end = text.size();
        QByteArrayView raw(text.constData() + pos, end - pos);
        pos = end + 1;
        if (raw.endsWith('\r'))
            raw.chop(1);
        qsizetype b = 0;
        while (b < raw.size() && IsBlank(raw[b]))
            ++b;
        // b is the first byte that is not blank, so an indented "#" starts a comment as well.
        // Skipped lines still count in line.
        if (b == raw.size() || raw[b] == '#')
            continue;
        // For "  Foo a b" b is 2, nameEnd 5 and paramsBegin 6, giving "Foo" and "a b". Blanks
        // inside and after the parameters are kept; without parameters the last slice is empty.
        qsizetype nameEnd = b;
        while (nameEnd < raw.size() && !IsBlank(raw[nameEnd]))
            ++nameEnd;
        qsizetype paramsBegin = nameEnd;
        while (paramsBegin < raw.size() && IsBlank(raw[paramsBegin]))
            ++paramsBegin;
        // Stateless makes a character cut off at the end of a piece an error instead of something
        // to be continued by the next piece.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        TBatchCall call;
        call.Line = line;
        call.Service = decoder(raw.sliced(b, nameEnd - b));
        call.Params = decoder(raw.sliced(paramsBegin));
        if (decoder.hasError()) {
            if (error)
                *error = QStringLiteral("第 %1 行不是 UTF-8 文本").arg(line);
            return false;
        }
        // Checked while reading, so a misspelt service on the last line stops the batch before its
        // first call runs.
        if (!TPxlmServer::HasService(call.Service)) {
            if (error)
                *error = QStringLiteral("第 %1 行：没有名为“%2”的业务服务")
                             .arg(line)
                             .arg(call.Service.left(60));
            return false;
        }
        calls.push_back(std::move(call));
    }
    return true;
}

int RunBatch(const THostOptions& options)
{
    // Args[0] is "--batch" itself. A missing file name gives an empty string, which fails to open
    // below.
    const QString source = options.Args.value(1);
    QFile file;
    const bool opened = source == QLatin1String("-")
                            ? file.open(stdin, QIODevice::ReadOnly)
                            : (file.setFileName(source), file.open(QIODevice::ReadOnly));
    if (!opened) {
        PrintErr(QStringLiteral("无法读取批处理文件 %1：%2").arg(source, file.errorString()));
        return consolecommands::ExitUsage;
    }
    const QByteArray text = file.readAll();
    std::vector<TBatchCall> calls;
    QString error;
    if (!ParseBatch(text, calls, &error)) {
        PrintErr(error);
        return consolecommands::ExitUsage;
    }

    // These own whichever provider gets installed, so they must outlive the transaction and the
    // removal after it.
    std::unique_ptr<TPxlmServer> server;
    std::unique_ptr<TServerClient> client;
    if (UsesServer(options)) {
        client = OpenServerClient(options, false, {}, &error);
        if (!client) {
            PrintErr(error);
            return consolecommands::ExitFailed;
        }
        client->InstallAsProvider();
    } else {
        server = serverstartup::Open(options.DbPath, serverstartup::TOpenMode::Existing, &error,
                                     TServerSession::Desktop, options.ReadDbPath);
        if (!server) {
            PrintErr(error);
            return consolecommands::ExitFailed;
        }
        if (!server->LogIn(options.UserCode, error)) {
            PrintErr(error);
            return consolecommands::ExitFailed;
        }
        server->InstallAsProvider();
    }
    std::vector<QByteArray> answers;
    QString message;
    // The first failing call ends the loop: if the third of five fails, the fourth and fifth are
    // not called and the two answers already held are never printed.
    const int rc = ServiceTransaction(
        [&](QString& why) {
            // A run again after a lost race starts afresh.
            answers.clear();
            for (const TBatchCall& call : calls) {
                QByteArray answer;
                QString failed;
                if (BussinessMethod(call.Service, call.Params, answer, failed) < 0) {
                    why = QStringLiteral("第 %1 行 %2 失败：%3")
                              .arg(call.Line)
                              .arg(call.Service, failed);
                    return false;
                }
                answers.push_back(std::move(answer));
            }
            return true;
        },
        message);
    // Done before rc is looked at, so that the failure return leaves no provider installed that
    // points at an object about to be destroyed.
    if (client)
        TServerClient::RemoveProvider();
    else
        TPxlmServer::RemoveProvider();
    if (rc < 0) {
        PrintErr(QStringLiteral("%1\n批处理的调用均未保存").arg(message));
        return consolecommands::ExitFailed;
    }
    // On success answers has exactly one entry per call, since each attempt clears it first and
    // adds one for every call.
    for (size_t i = 0; i < calls.size(); ++i) {
        const QByteArray head =
            QStringLiteral("<!-- %1 %2 -->\n").arg(calls[i].Line).arg(calls[i].Service).toUtf8();
        std::fwrite(head.constData(), 1, size_t(head.size()), stdout);
        const QByteArray& answer = answers[i];
        std::fwrite(answer.constData(), 1, size_t(answer.size()), stdout);
        if (!answer.isEmpty() && !answer.endsWith('\n'))
            std::fputc('\n', stdout);
    }
    return std::fflush(stdout) == 0 ? consolecommands::ExitOk : consolecommands::ExitFailed;
}

} // namespace batchcommand
