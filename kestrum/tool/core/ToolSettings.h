#pragma once

// The tool's settings as one value.

#include "tool/core/KnownDatabases.h"

#include <QString>

namespace kestrum::tool {

// The values the start-up puts into the fields of the tabs.
struct StartFields {
    QString DBFileName;          // attach tab: data file
    QString RestoreDBName;       // restore tab: name to restore under
    QString RestoreToDirectory;  // restore tab: target folder
};

// What the settings give the tool (settings.ini, the data-link file, a command line's options): a
// value that only the core's start-up and its setters change. A job gets a copy taken when it is
// posted (OperationContext::Settings), so a change meanwhile does not reach an operation under way.
// The names of the Delphi design are kept.
struct ToolSettings {
    static constexpr qint64 DefaultMaxSizeAddDB = 10485760;

    QString _InstallDir;
    QString _CurrentDBName;
    QString _ApprNamePathName;
    qint64 _MaxSizeAddDB = DefaultMaxSizeAddDB;
    QString _DBNameFileAdd;
    KnownDatabases _ListDBPath;
    // The values the start-up puts into the fields of the tabs.
    StartFields Fields;
    // The code page of the SQL console's export file; empty for the system's ANSI code page.
    QString ExportCodePage;
    // [backup] verify: backups are written with page checksums and read back by the server.
    bool VerifyBackup = false;
};

}  // namespace kestrum::tool
