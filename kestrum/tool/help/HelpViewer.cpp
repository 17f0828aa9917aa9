#include "tool/help/HelpViewer.h"

#include "tool/help/GuideParts.h"

#include <QAbstractTextDocumentLayout>
#include <QKeySequence>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QUrl>
#include <QVBoxLayout>

namespace kestrum::tool {

namespace {

// Puts the anchor of each heading on its text; Qt's Markdown reader makes none.
void AnchorHeadings(QTextDocument& document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 0 || block.text().isEmpty())
            continue;
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setAnchor(true);
        format.setAnchorNames({GuideAnchor(block.text())});
        cursor.mergeCharFormat(format);
    }
}

qreal HeadingTop(const QTextDocument& document, const QTextBlock& block)
{
    return document.documentLayout()->blockBoundingRect(block).top();
}

}  // namespace

HelpViewer::HelpViewer(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , browser_(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(QStringLiteral("Руководство администратора Kestrum"));
    resize(900, 700);
    // The guide left open does not keep the program running once its windows are closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    // Links of the guide lead to its parts; the guide is never replaced by another page.
    browser_->setOpenLinks(false);
    browser_->document()->setDocumentMargin(12);
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        if (link.hasFragment())
            ShowPart(link.fragment());
    });
    browser_->setSource(QUrl(QStringLiteral("qrc:/help/kestrum.md")), QTextDocument::MarkdownResource);
    AnchorHeadings(*browser_->document());
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
}

void HelpViewer::ShowPart(const QString& anchor)
{
    // The layout follows the window's width, so the place of a heading is known only once shown.
    browser_->document()->setTextWidth(browser_->viewport()->width());
    // Room below the end, so that the last part too can stand at the top.
    QTextFrameFormat root = browser_->document()->rootFrame()->frameFormat();
    root.setBottomMargin(browser_->viewport()->height());
    browser_->document()->rootFrame()->setFrameFormat(root);
    if (HasPart(anchor))
        browser_->scrollToAnchor(anchor);
    else
        browser_->verticalScrollBar()->setValue(0);
}

QString HelpViewer::PartShown() const
{
    const QTextDocument& document = *browser_->document();
    const int top = browser_->verticalScrollBar()->value();
    const int bottom = top + browser_->viewport()->height();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 0)
            continue;
        const qreal y = HeadingTop(document, block);
        if (y >= top - 1 && y < bottom)
            return GuideAnchor(block.text());
    }
    return {};
}

bool HelpViewer::HasPart(const QString& anchor) const
{
    for (QTextBlock block = browser_->document()->begin(); block.isValid(); block = block.next())
        if (block.blockFormat().headingLevel() != 0 && GuideAnchor(block.text()) == anchor)
            return true;
    return false;
}

}  // namespace kestrum::tool
