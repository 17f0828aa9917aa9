#include "tool/gui/TFormStatus.h"

#include "utils/gui/CenterForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>

namespace kestrum::tool {

namespace {

constexpr int TitleWidth = 400;
constexpr int Margin = 20;
constexpr int BarHeight = 17;

}  // namespace

TFormStatus::TFormStatus(QWidget* Parent)
    : QWidget(Parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , LTitle_(new QLabel(this))
    , ProgressBar_(new QProgressBar(this))
{
    setWindowTitle(QStringLiteral("Идет выполнение..."));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    QFont titleFont(QStringLiteral("Arial"));
    titleFont.setPixelSize(12);
    LTitle_->setFont(titleFont);
    LTitle_->setAlignment(Qt::AlignCenter);
    LTitle_->setWordWrap(true);
    LTitle_->setLayoutDirection(Qt::LeftToRight);
    LTitle_->move(8, 8);
    // A marquee: no position, a block that keeps running.
    ProgressBar_->setRange(0, 0);
    ProgressBar_->setTextVisible(false);
    ProgressBar_->move(8, 0);
}

void TFormStatus::StartOperation(const QString& Title, QWidget* MainForm)
{
    if (MainForm == nullptr)
        return;
    _MainForm = MainForm;
    _isClose = false;
    ProgressBar_->setRange(0, 0);
    ProgressBar_->setTextVisible(false);

    LTitle_->setText(Title);
    const int titleHeight = std::max(LTitle_->heightForWidth(TitleWidth), LTitle_->fontMetrics().height());
    LTitle_->setGeometry(8, 8, TitleWidth, titleHeight);
    ProgressBar_->setGeometry(8, LTitle_->geometry().bottom() + 1 + Margin, TitleWidth, BarHeight);
    resize(ProgressBar_->width() + Margin, ProgressBar_->geometry().bottom() + 1 + Margin);

    CenterForm(MainForm, this);
    show();
    QApplication::processEvents();
    MainForm->setEnabled(false);
}

void TFormStatus::FinishOperation()
{
    _isClose = true;
    close();
}

void TFormStatus::ShowPercent(int Percent, qint64 MillisecondsLeft)
{
    ProgressBar_->setRange(0, 100);
    ProgressBar_->setValue(std::clamp(Percent, 0, 100));
    ProgressBar_->setAlignment(Qt::AlignCenter);
    ProgressBar_->setFormat(MillisecondsLeft > 0 ? QStringLiteral("%p% (осталось ") + TimeLeftText(MillisecondsLeft) + QStringLiteral(")")
                                                 : QStringLiteral("%p%"));
    ProgressBar_->setTextVisible(true);
}

void TFormStatus::closeEvent(QCloseEvent* Event)
{
    if (!_isClose) {
        Event->ignore();
        return;
    }
    if (_MainForm)
        _MainForm->setEnabled(true);
    Event->accept();
}

void FormStatusProgress::ProcessPendingMessages()
{
    QApplication::processEvents();
}

}  // namespace kestrum::tool
