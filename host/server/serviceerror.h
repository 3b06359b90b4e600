#pragma once
// A service refuses a call: the message goes back to the caller with a negative result.
#include <QString>
#include <stdexcept>

class TServiceError : public std::runtime_error
{
public:
    explicit TServiceError(const QString& message)
        : std::runtime_error(message.toStdString()), FMessage(message)
    {
    }
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};
