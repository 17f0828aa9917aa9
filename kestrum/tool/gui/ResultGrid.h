#pragma once

// The console's grid: a table view whose open cell editor the navigator can finish, keeping or
// dropping what was typed, before it posts or cancels the record.

#include <QTableView>

namespace kestrum::tool {

class ResultGrid final : public QTableView {
public:
    using QTableView::QTableView;

    // Closes the cell editor, if one is open; its text goes to the model when Keep.
    void FinishEditing(bool Keep)
    {
        QWidget* editor = indexWidget(currentIndex());
        if (state() != EditingState || editor == nullptr)
            return;
        if (Keep)
            commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
};

}  // namespace kestrum::tool
