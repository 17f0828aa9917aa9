#pragma once

// The cell editor of the console's grid. A one-line edit holds at most 32,767 characters and no line
// breaks, so a longer or multi-line value opened in it and confirmed would be posted cut short or
// joined: such a value is edited in a multi-line editor that holds all of it.

#include <QStyledItemDelegate>

namespace kestrum::tool {

class CellEditorDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The longest text a one-line edit takes whole.
    static constexpr qsizetype MaxLineEditChars = 32767;
    // Whether Text needs the multi-line editor.
    static bool NeedsTextEditor(const QString& Text);

    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
    void setEditorData(QWidget* Editor, const QModelIndex& Index) const override;
    void setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const override;
    void updateEditorGeometry(QWidget* Editor, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
};

}  // namespace kestrum::tool
