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
    , _LTitle(new QLabel(this))
    , _ProgressBar(new QProgressBar(this))
{
    setWindowTitle(QStringLiteral("Идет выполнение..."));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    QFont titleFont(QStringLiteral("Arial"));
    titleFont.setPixelSize(12);
    _LTitle->setFont(titleFont);
    _LTitle->setAlignment(Qt::AlignCenter);
    _LTitle->setWordWrap(true);
    _LTitle->setLayoutDirection(Qt::LeftToRight);
    _LTitle->move(8, 8);
    // A marquee: no position, a block that keeps running.
    _ProgressBar->setRange(0, 0);
    _ProgressBar->setTextVisible(false);
    _ProgressBar->move(8, 0);
}

void TFormStatus::StartOperation(const QString& Title, QWidget* MainForm)
{
    if (MainForm == nullptr)
        return;
    _MainForm = MainForm;
    _isClose = false;
    _ProgressBar->setRange(0, 0);
    _ProgressBar->setTextVisible(false);

    _LTitle->setText(Title);
    const int titleHeight = std::max(_LTitle->heightForWidth(TitleWidth), _LTitle->fontMetrics().height());
    _LTitle->setGeometry(8, 8, TitleWidth, titleHeight);
    _ProgressBar->setGeometry(8, _LTitle->geometry().bottom() + 1 + Margin, TitleWidth, BarHeight);
    resize(_ProgressBar->width() + Margin, _ProgressBar->geometry().bottom() + 1 + Margin);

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
    _ProgressBar->setRange(0, 100);
    _ProgressBar->setValue(std::clamp(Percent, 0, 100));
    _ProgressBar->setAlignment(Qt::AlignCenter);
    _ProgressBar->setFormat(MillisecondsLeft > 0 ? QStringLiteral("%p% (осталось ") + TimeLeftText(MillisecondsLeft) + QStringLiteral(")")
                                                 : QStringLiteral("%p%"));
    _ProgressBar->setTextVisible(true);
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
