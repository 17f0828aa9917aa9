// Quorvel, the customs document sender.
#include "app/Dialogs.h"
#include "help/HelpKey.h"
#include "app/MainForm.h"
#include "journal/OperationJournal.h"
#include "windows/PreviewFrm.h"
#include "app/QtDialogs.h"
#include "app/Startup.h"
#include "app/TApplication.h"
#include "windows/Unit4.h"

#include "config/Config.h"

#include <QRect>

#include <exception>

int main(int argc, char* argv[])
{
    quorvel::QtDialogs dialogs;
    quorvel::TApplication application(argc, argv, dialogs);
    try {
        if (const std::optional<int> exitCode = quorvel::PrepareStart(dialogs, quorvel::ConfigFilePath()))
            return *exitCode;
        // Before the main window, which writes to it until its last request has ended.
        quorvel::OperationJournal journal(quorvel::JournalFilePath(quorvel::PRG_Config.Journal));
        quorvel::TForm1 form1(dialogs, QApplication::arguments().mid(1));
        quorvel::TForm4 form4;
        quorvel::TPreviewForm previewForm;
        form1.SetAuxiliaryWindows(&form4, &previewForm);
        form1.SetJournal(&journal);
        quorvel::HelpKey help;
        // The "?" takes the free foot of the button panel, under the journal button.
        quorvel::AddHelpButton(help, form1.Panel1, QRect(9, 354, 56, 18));
        form1.show();
        return QApplication::exec();
    } catch (const std::exception& e) {
        quorvel::ShowException(dialogs, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        quorvel::ShowException(dialogs, QString());
    }
    return 1;
}
