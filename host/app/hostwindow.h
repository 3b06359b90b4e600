#pragma once
// The window face of pxlm-host: the main window that loads the monitor module by name, asks its
// export for the module's window, registers the window's module information (the ini section)
// and shows it inside itself.
#include "hostoptions.h"
#include "pxlmentry.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

class IqmModuleForm;
class QLabel;

// Options of the window face, beside the global ones of THostOptions.
struct THostWindowOptions
{
    std::optional<int> SelectAccount; // --select-account ID: message 1594 (9999, ID) once shown
    QString Screenshot;               // --screenshot FILE: a PNG of the main window, then exit
};

// The module's export, looked up by name in `library` (loaded on first use); null with *error
// when the library or its entry is missing.
TControlParamPXLM FindModuleEntry(const QString& library, QString* error);

// Takes the window options (and their values) out of `args`, leaving the rest for
// ParseHostOptions. False with *error on a missing or bad value.
bool TakeHostWindowOptions(QStringList& args, THostWindowOptions& options, QString* error);
// The lines of --help that describe the window face.
QString HostWindowUsage();

class THostSession;
class TStatusNoticeLabel;

class THostWindow : public QMainWindow
{
    Q_OBJECT
public:
    // The module library and the section of the host's ini file that holds its window's settings.
    static constexpr const char* ModuleLibrary = "PXLM";
    static constexpr const char* ModuleSection = "PXLM";

    explicit THostWindow(QWidget* parent = nullptr);
    ~THostWindow() override;

    // Loads the module by name and takes its window as the central widget. False with *error
    // when the library, its entry or the window is missing.
    bool OpenModule(const QString& library, const QString& section, QString* error);
    QWidget* ModuleWindow() const { return FModuleWindow.data(); }
    // The module window's host interface; null when it has none.
    IqmModuleForm* ModuleInterface() const;

    // Sends message 1594 with 9999 and the id to the module window.
    void SelectAccountSet(int accountSetId);
    // Shows who works on which database in the status bar.
    void SetSessionText(const QString& text);
    // Shows a notice of the session's database in the status bar, in place of the last one.
    void ShowNotice(const QString& text);
    // Shows the session's notices from now on, until the window goes (the session outlives it).
    void ShowNoticesOf(THostSession& session);

private:
    QPointer<QWidget> FModuleWindow;
    QLabel* FSession = nullptr;
    TStatusNoticeLabel* FNotice = nullptr;
    THostSession* FNoticeSession = nullptr;
};

// Runs the window face: picks a display (offscreen when there is none, then a screenshot is
// written instead), opens the database, logs the user in, registers the services and shows the
// main window. Returns the process's exit code.
int RunHostWindow(int argc, char** argv, const THostOptions& host,
                  const THostWindowOptions& window);
