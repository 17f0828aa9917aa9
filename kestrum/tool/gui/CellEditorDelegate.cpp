#include "tool/gui/CellEditorDelegate.h"

#include "tool/core/EditedText.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <algorithm>

namespace kestrum::tool {

namespace {

// Rows of the grid the multi-line editor covers, so more than one line of the value is seen.
constexpr int TextEditorRows = 8;

}  // namespace

bool CellEditorDelegate::NeedsTextEditor(const QString& Text)
{
    return Text.size() > MaxLineEditChars || Text.contains(QLatin1Char('\n')) || Text.contains(QLatin1Char('\r'));
}

QWidget* CellEditorDelegate::createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                                          const QModelIndex& Index) const
{
    if (!NeedsTextEditor(Index.data(Qt::EditRole).toString()))
        return QStyledItemDelegate::createEditor(Parent, Option, Index);
    auto* editor = new QPlainTextEdit(Parent);
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves on to the next cell, as in the one-line edit.
    editor->setTabChangesFocus(true);
    return editor;
}

void CellEditorDelegate::setEditorData(QWidget* Editor, const QModelIndex& Index) const
{
    if (auto* text = qobject_cast<QPlainTextEdit*>(Editor)) {
        // Every kind of line break is one line break in the editor; the value keeps its own.
        text->setPlainText(EditorText(Index.data(Qt::EditRole).toString()));
        text->document()->setModified(false);
        return;
    }
    QStyledItemDelegate::setEditorData(Editor, Index);
}

void CellEditorDelegate::setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const
{
    if (auto* text = qobject_cast<QPlainTextEdit*>(Editor)) {
        // Opened and confirmed without a change: the value stays exactly as read.
        if (!text->document()->isModified())
            return;
        // The raw text: the plain text would turn no-break spaces into spaces and U+2028 into line
        // breaks. Its blocks are apart by U+2029, which the editor's text writes as LF.
        QString edited = text->document()->toRawText();
        edited.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        // Only what the user changed changes; the rest of the value stays as read.
        const QString original = Index.data(Qt::EditRole).toString();
        const QString value = MergeEditedText(original, edited);
        if (value != original)
            Model->setData(Index, value, Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(Editor, Model, Index);
}

void CellEditorDelegate::updateEditorGeometry(QWidget* Editor, const QStyleOptionViewItem& Option,
                                              const QModelIndex& Index) const
{
    if (qobject_cast<QPlainTextEdit*>(Editor) == nullptr) {
        QStyledItemDelegate::updateEditorGeometry(Editor, Option, Index);
        return;
    }
    QRect area = Option.rect;
    area.setHeight(Option.rect.height() * TextEditorRows);
    area.setWidth(std::max(Option.rect.width(), 300));
    Editor->setGeometry(area);
}

}  // namespace kestrum::tool
