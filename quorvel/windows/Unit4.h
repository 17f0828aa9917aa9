#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QStringListModel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QWidget;

namespace quorvel {

class ServerSession;
class TPreviewForm;

// The result and status-request window. Created hidden at start-up and shown modally by the server
// operations, which write the server's answer into RichEdit1 and the number into Edit1.
// RichEdit1 shows at most this many characters and lines of an answer.
constexpr int kAnswerShownCharacters = 10000;
constexpr int kAnswerShownLines = 200;

class TForm4 : public QDialog {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);
    ~TForm4() override;

    // "Печать" shows this preview modally on top of the window.
    void SetPreview(TPreviewForm* preview) { preview_ = preview; }
    // "Запрос" runs this with Edit1's text exactly as typed, after emptying RichEdit1. The main
    // window installs its status request here.
    std::function<void(const QString& number)> OnRequestStatus;
    // Shows a server's answer in RichEdit1: whole when it is short, else its beginning with a note of the
    // answer's full length (laying out half a megabyte kept the window from showing for seconds).
    void SetAnswerText(const QString& text);
    // The numbers Edit1 offers while the user types (any part of a number matches), newest first.
    void SetNumberCompletions(const QStringList& numbers);
    // The program's server session: the edit box, "Запрос" and "Печать" wait while any request runs.
    void SetSession(ServerSession* session);
    // Whether the number may be edited (not for the kinds whose number is fixed), when no request runs.
    void SetNumberEditable(bool editable);

    // Components.
    QWidget* Panel2 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QTextEdit* RichEdit1 = nullptr;
    QWidget* Panel1 = nullptr;
    QPushButton* BitBtn1 = nullptr;  // "Запрос"
    QPushButton* BitBtn2 = nullptr;  // "Печать"
    QPushButton* BitBtn3 = nullptr;  // "Выход"

    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    // Returns true when the key was taken (Escape closes the window).
    bool FormKeyPress(QChar key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool RequestsIdle() const;
    void UpdateControls();

    TPreviewForm* preview_ = nullptr;
    QPointer<ServerSession> session_;  // the main window's, which may go first
    bool numberEditable_ = true;
    QStringListModel* completions_ = nullptr;
};

}  // namespace quorvel
