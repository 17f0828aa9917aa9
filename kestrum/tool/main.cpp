// Kestrum, the database setup tool.
#include "Dialogs.h"
#include "CenterForm.h"
#include "OdbcConnection.h"
#include "QtDialogs.h"
#include "TFormDB.h"
#include "TFormStatus.h"
#include "ToolCore.h"
#include "Translations.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(kestrum::tool::ApplicationTitle());
    kestrum::tool::LoadQtTranslations(application);

    kestrum::tool::QtDialogs dialogs;
    kestrum::OdbcConnection connection;
    kestrum::tool::ToolCore core(connection);
    kestrum::tool::TFormDB formDB(core, dialogs, kestrum::GetAppDir());
    kestrum::SetMainForm(&formDB);
    kestrum::tool::TFormStatus formStatus;
    formDB.SetStatusForm(&formStatus);
    if (formDB.isCommandCMD())
        return 0;
    formDB.show();
    return QApplication::exec();
}
