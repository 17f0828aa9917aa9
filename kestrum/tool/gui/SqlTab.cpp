#include "SqlTab.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace kestrum::tool {

SqlTab::SqlTab(QWidget* Parent)
    : QWidget(Parent)
    , DBNameSQL(new QComboBox(this))
    , BOpenSQL(new QPushButton(QStringLiteral("Выполнить запрос"), this))
    , BExecSQL(new QPushButton(QStringLiteral("Выполнить апдейт"), this))
    , SQLText(new QPlainTextEdit(this))
    , LWorkRecordCount(new QLabel(QStringLiteral("0"), this))
    , DBNavigator(new QToolBar(this))
    , ListLRecord(new QTableView(this))
    , BCopyBuffer(new QPushButton(QStringLiteral("Копировать в буфер"), this))
    , BSaveExcel(new QPushButton(QStringLiteral("Сохранить в Excel"), this))
{
    DBNameSQL->setMinimumWidth(200);
    BCopyBuffer->setToolTip(QStringLiteral("Можно вставить в Microsoft Excel"));
    // The navigator's buttons: first, prior, next, last, insert, delete, edit, post, cancel, refresh.
    for (const char16_t* glyph : {u"|◀", u"◀", u"▶", u"▶|", u"+", u"−", u"▲", u"✓", u"✗", u"↻"})
        DBNavigator->addAction(QString::fromUtf16(glyph))->setEnabled(false);
    DBNavigator->setOrientation(Qt::Horizontal);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("База"), this));
    top->addWidget(DBNameSQL);
    top->addWidget(BOpenSQL);
    top->addWidget(BExecSQL);
    top->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addWidget(DBNavigator);
    middle->addStretch();
    middle->addWidget(LWorkRecordCount);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(BCopyBuffer);
    bottom->addWidget(BSaveExcel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(top);
    layout->addWidget(SQLText, 2);
    layout->addLayout(middle);
    layout->addWidget(ListLRecord, 3);
    layout->addLayout(bottom);
}

}  // namespace kestrum::tool
