#include "help/HelpKey.h"

#include "help/GuideParts.h"
#include "help/HelpViewer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QToolButton>

// The guide lives in a static library's resources, which the linker keeps only when asked for.
static void LoadQuorvelGuideResources()
{
    Q_INIT_RESOURCE(quorvel_guide);
}

namespace quorvel {

HelpKey::HelpKey()
{
    LoadQuorvelGuideResources();
    qApp->installEventFilter(this);
}

HelpKey::~HelpKey()
{
    qApp->removeEventFilter(this);
    delete viewer_.data();
}

void HelpKey::ShowFor(const QWidget* context)
{
    // A modal window takes all input: the guide opened from it is its child, or it could not be scrolled.
    QWidget* host = QApplication::activeModalWidget();
    if (viewer_ != nullptr && viewer_->parentWidget() != host)
        delete viewer_.data();
    if (viewer_ == nullptr)
        viewer_ = new HelpViewer(host);
    viewer_->show();
    viewer_->raise();
    viewer_->activateWindow();
    viewer_->ShowPart(GuidePartFor(context));
}

bool HelpKey::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr)
        return false;
    if (viewer_ == nullptr || widget->window() != viewer_)
        ShowFor(widget);
    return true;
}

QToolButton* AddHelpButton(HelpKey& help, QWidget* parent, const QRect& geometry)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("HelpButton"));
    button->setText(QStringLiteral("?"));
    button->setToolTip(QStringLiteral("Руководство пользователя (F1)"));
    // Outside the windows' tab order, which their keyboard users know.
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(geometry);
    button->show();
    QObject::connect(button, &QToolButton::clicked, &help, [&help, button] { help.ShowFor(button); });
    return button;
}

}  // namespace quorvel
