#pragma once

// The tab "SQL запрос": its controls. Running the user's SQL is wired in when it is built.

#include <QWidget>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QToolBar;

namespace kestrum::tool {

class SqlTab : public QWidget {
public:
    explicit SqlTab(QWidget* Parent);

    QComboBox* DBNameSQL;
    QPushButton* BOpenSQL;
    QPushButton* BExecSQL;
    QPlainTextEdit* SQLText;
    QLabel* LWorkRecordCount;
    QToolBar* DBNavigator;
    QTableView* ListLRecord;
    QPushButton* BCopyBuffer;
    QPushButton* BSaveExcel;
};

}  // namespace kestrum::tool
