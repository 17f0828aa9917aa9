#pragma once

// The console's grid: a table view that says when a cell editor opens (typing into a record starts
// editing it) and whose open editor the navigator can finish, keeping or dropping what was typed,
// before it posts or cancels the record.

#include <QTableView>

#include <functional>

namespace kestrum::tool {

class ResultGrid final : public QTableView {
public:
    using QTableView::edit;
    using QTableView::QTableView;

    std::function<void(int Row)> OnEditorOpened;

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

protected:
    bool edit(const QModelIndex& Index, EditTrigger Trigger, QEvent* Event) override
    {
        if (!QTableView::edit(Index, Trigger, Event))
            return false;
        if (OnEditorOpened)
            OnEditorOpened(Index.row());
        return true;
    }
};

}  // namespace kestrum::tool
