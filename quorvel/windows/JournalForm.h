#pragma once

#include "journal/JournalStore.h"

#include <QWidget>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTableWidget;
class QUrl;

namespace quorvel {

class JournalModel;
class ServerSession;

// The journal of sent documents: every document, newest first, with its latest number and status; a filter
// by number or file name and by dates; for the selected document its history, a new status request, the
// confirmation printed again and its folder opened; the rows shown exported to CSV. It reads the journal
// through a connection of its own, so the main window keeps writing meanwhile.
class TJournalForm : public QWidget {
    Q_OBJECT
public:
    explicit TJournalForm(const QString& journalPath, QWidget* parent = nullptr);
    ~TJournalForm() override;

    QLineEdit* FilterEdit;
    QCheckBox* FromCheck;
    QDateEdit* FromDate;
    QCheckBox* ToCheck;
    QDateEdit* ToDate;
    QTableView* Grid;
    QTableWidget* History;
    QLabel* Notice;
    QPushButton* StatusButton;
    QPushButton* PrintButton;
    QPushButton* FolderButton;
    QPushButton* ExportButton;
    QPushButton* CloseButton;

    // Set by the main window: ask for a document's status (written to the journal), print a document's
    // confirmation again, show an error or a whole text, choose the CSV file; open a folder (the desktop's by
    // default); tell the journal's state (rows waiting, bringing forward) for the line under the table.
    std::function<void(const JournalDocument& document)> OnRequestStatus;
    std::function<void(const JournalDocument& document)> OnReprint;
    std::function<void(QWidget* owner, const QString& text, const QString& caption)> ShowError;
    std::function<void(QWidget* owner, const QString& text, const QString& caption)> ShowText;
    std::function<QString()> JournalState;
    std::function<std::optional<QString>(QWidget* owner)> ChooseCsvFile;
    std::function<bool(const QUrl& folder)> OpenUrl;

    // The program's server session: "Запросить статус" and "Печать подтверждения" wait while any request runs.
    void SetSession(ServerSession* session);

    JournalStore& Store() { return *store_; }
    JournalModel& Model() { return *model_; }
    // Reads the journal again with the current filter, keeping the selected document when it is still there.
    void Refresh();
    std::optional<JournalDocument> SelectedDocument() const;

    void StatusButtonClick();
    void PrintButtonClick();
    void FolderButtonClick();
    void ExportButtonClick();
    // Shows the whole result of the history's row (the table shows it shortened).
    void HistoryRowOpened(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateComponents();
    // Path, key, hash and port are read for the buttons, not shown.
    void HideInnerColumns();
    void ApplyFilter();
    void ShowHistory();
    void UpdateButtons();
    bool RequestsIdle() const;
    void Error(const QString& text);

    std::unique_ptr<JournalStore> store_;
    JournalModel* model_;
    QPointer<ServerSession> session_;
    bool columnsSized_ = false;
};

}  // namespace quorvel
