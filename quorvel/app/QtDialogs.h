#pragma once

#include "app/Dialogs.h"

namespace quorvel {

// The dialogs shown with Qt's message box and file dialog.
class QtDialogs : public IDialogs {
public:
    MessageResult ShowMessage(const MessageRequest& request) override;
    std::optional<QString> SaveFile(const OpenFileRequest& request, const QString& suggested) override;
    std::optional<QString> OpenFile(const OpenFileRequest& request,
                                    const std::function<void(const QString&)>& selectionChanged) override;
};

// "Файлы XML|*.xml" in Qt's form: "Файлы XML (*.xml)"; several pairs are joined by ";;", the patterns of
// a pair ("*.xml;*.ini") are separated by blanks, a description without patterns is left out, and
// patterns with capitals get their lower-case forms beside them ("*.XML *.xml").
// Kestrum keeps a copy of this conversion (the programs share no code): change both alike.
QString QtNameFilters(const QString& filter);
// The extension of a filter's first pattern ("csv" of "Файлы CSV|*.csv"); empty for "*.*" or none.
QString FirstPatternSuffix(const QString& filter);

}  // namespace quorvel
