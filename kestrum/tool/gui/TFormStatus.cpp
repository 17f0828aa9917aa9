/*
 * Shows one running operation in a small window laid out by hand. StartOperation measures the
 * title, places the controls under it and disables the main form; ShowPercent may then turn the
 * running bar into a measured one. FinishOperation sets _isClose and closes, and closeEvent, which
 * refuses while that flag is false, enables the main form again.
 */
#include "tool/gui/TFormStatus.h"

#include "utils/gui/CenterForm.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace kestrum::tool {

namespace {

constexpr int TitleWidth = 400;
constexpr int Margin = 20;
constexpr int BarHeight = 17;
constexpr int CancelWidth = 90;
constexpr int CancelHeight = 25;
constexpr int CancelGap = 8;

}  // namespace

TFormStatus::TFormStatus(QWidget* Parent)
    : QWidget(Parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , LTitle_(new QLabel(this))
    , ProgressBar_(new QProgressBar(this))
    , BCancel_(new QPushButton(QStringLiteral("Отменить"), this))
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
    BCancel_->resize(CancelWidth, CancelHeight);
    connect(BCancel_, &QPushButton::clicked, this, [this] {
        // Disabled before the callback runs, so a second click cannot request the cancel again.
        BCancel_->setEnabled(false);
        if (Cancel_)
            Cancel_();
    });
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
    // The font's height is the lower limit, so an empty title still takes one line.
    const int titleHeight = std::max(LTitle_->heightForWidth(TitleWidth), LTitle_->fontMetrics().height());
    LTitle_->setGeometry(8, 8, TitleWidth, titleHeight);
    // QRect::bottom() is the last row inside, hence the + 1. A title 15 high ends at 22, so the
    // bar starts at 43, the button at 68, and the window is 101 high.
    ProgressBar_->setGeometry(8, LTitle_->geometry().bottom() + 1 + Margin, TitleWidth, BarHeight);
    BCancel_->move(8 + (TitleWidth - CancelWidth) / 2, ProgressBar_->geometry().bottom() + 1 + CancelGap);
    BCancel_->setEnabled(true);
    resize(ProgressBar_->width() + Margin, BCancel_->geometry().bottom() + 1 + CancelGap);

    CenterForm(MainForm, this);
    show();
    MainForm->setEnabled(false);
}

void TFormStatus::FinishOperation()
{
    // Must precede close(), or closeEvent would ignore the request.
    _isClose = true;
    close();
}

void TFormStatus::ShowPercent(int Percent, qint64 MillisecondsLeft)
{
    ProgressBar_->setRange(0, 100);
    // Out-of-range values are limited: 130 shows as 100.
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
    // The QPointer is null if the main form was destroyed meanwhile.
    if (_MainForm)
        _MainForm->setEnabled(true);
    Event->accept();
}

}  // namespace kestrum::tool
