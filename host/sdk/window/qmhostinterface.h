#pragma once
// What the host and a module's window say to each other once the window lives.
//
// - IqmModuleForm: the interface a module window implements for the host, identified by
//   "{49ABFB68-728E-467A-95FF-FA0C042DD4B4}". The host finds it with qobject_cast on the window
//   it got from the module's export. Reference counting is the window's own QObject lifetime:
//   holding the interface never keeps a window alive.
// - TqmHostMessageEvent: the host's window message 1594 (the first user message number plus
//   570), a custom event of type QEvent::User + 570 with the message's two integer parameters.
//   The host delivers it with QCoreApplication::sendEvent (or postEvent with a heap event).
//   Parameter 1 = 9999 asks the window to select the account set whose id is parameter 2.
#include <QEvent>
#include <QtPlugin>

class IqmModuleForm
{
public:
    virtual ~IqmModuleForm() = default;
    // The host's status query; a module window answers 0.
    virtual int GetFormStatus() = 0;
    // Rebuilds the window's navigation and with it the list in front.
    virtual void RebuildNavigation() = 0;
};

#define IqmModuleForm_iid "{49ABFB68-728E-467A-95FF-FA0C042DD4B4}"
Q_DECLARE_INTERFACE(IqmModuleForm, IqmModuleForm_iid)

class TqmHostMessageEvent : public QEvent
{
public:
    // The host's message number for this event (1594), kept so that logs and scripts name it
    // the same on every platform.
    static constexpr int MessageNumber = 1594;
    // The event type: QEvent::User is Qt's first user type as WM_USER is Windows'; both are
    // offset by 570. Types registered with QEvent::registerEventType are handed out from
    // QEvent::MaxUser downwards, so this fixed number does not collide with them.
    static constexpr QEvent::Type EventType = QEvent::Type(QEvent::User + 570);
    // Parameter 1 of the "select this account set" message.
    static constexpr int SelectAccountSet = 9999;

    TqmHostMessageEvent(int wParam, int lParam)
        : QEvent(EventType), FWParam(wParam), FLParam(lParam)
    {
    }

    int WParam() const { return FWParam; }
    int LParam() const { return FLParam; }

private:
    int FWParam;
    int FLParam;
};
