// Editing records in the SQL tab's grid, headless, through SQLite's ODBC driver on a database file
// the test makes: a server that really changes rows, so what was posted can be read back.
#include "OdbcConnection.h"
#include "OdbcDrivers.h"
#include "RecordingDialogs.h"
#include "SqlConsole.h"
#include "SqlTab.h"
#include "ToolCore.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <memory>

using namespace kestrum::tool;
using kestrum::OdbcConnection;
using kestrum::testing::SqliteDriverPath;
using kestrum::tool::testing::RecordingDialogs;

namespace {

enum NavigatorButton { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };

const QString People = QStringLiteral("select id, name, photo, length(name) as len, note from people order by id");

}  // namespace

class SqlTabEditingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _Dir;
    std::unique_ptr<OdbcConnection> _Connection;
    std::unique_ptr<ToolCore> _Core;
    std::unique_ptr<RecordingDialogs> _Dialogs;
    std::unique_ptr<SqlTab> _Tab;

    SqlResultModel& Result() { return _Tab->Console().Result(); }
    QAction* Button(NavigatorButton Which) { return _Tab->NavigatorActions()[Which]; }
    QString Cell(int Row, int Column) { return Result().data(Result().index(Row, Column)).toString(); }

    void Execute(const QString& Sql) { _Connection->Execute(Sql); }
    // The first field of the first record, read through the same connection; "NULL" for NULL.
    QString Scalar(const QString& Sql)
    {
        auto query = _Connection->CreateQuery();
        query->SetSQL(Sql);
        query->Open();
        return query->Eof() ? QStringLiteral("<none>")
                            : query->FieldIsNull(0) ? QStringLiteral("NULL") : query->FieldText(0);
    }
    void Open(const QString& Sql)
    {
        _Tab->SQLText->setPlainText(Sql);
        QTest::mouseClick(_Tab->BOpenSQL, Qt::LeftButton);
    }
    // Types Text into the cell through the grid's own editor, left open for the navigator to finish.
    void Type(int Row, int Column, const QString& Text)
    {
        const QModelIndex cell = Result().index(Row, Column);
        _Tab->ListLRecord->setCurrentIndex(cell);
        if (_Tab->ListLRecord->indexWidget(cell) == nullptr)
            _Tab->ListLRecord->edit(cell);
        auto* editor = qobject_cast<QLineEdit*>(_Tab->ListLRecord->indexWidget(cell));
        QVERIFY2(editor != nullptr, "no editor opened on the cell");
        editor->setText(Text);
    }
    QString LastMessage() const { return _Dialogs->Messages.empty() ? QString() : _Dialogs->Messages.back().Text; }

private slots:
    void initTestCase()
    {
        // The driver has no wide-character entry points: the driver manager converts by the locale.
        std::setlocale(LC_ALL, "C.UTF-8");
    }

    void init()
    {
        _Dir = std::make_unique<QTemporaryDir>();
        const QString driver = SqliteDriverPath();
        QVERIFY2(!driver.isEmpty(), "libsqliteodbc is not installed (scripts/install-deps.sh)");
        _Connection = std::make_unique<OdbcConnection>();
        _Connection->SetOdbcConnectionString(QStringLiteral("DRIVER=") + driver + QStringLiteral(";Database=")
                                             + _Dir->filePath(QStringLiteral("t.db")) + QStringLiteral(";Timeout=20000"));
        _Connection->Open();
        Execute(QStringLiteral("create table people (id integer primary key, name text not null, photo blob, note text)"));
        Execute(QStringLiteral("insert into people values (1, 'Anna', x'00FF', null), (2, 'Boris', null, ''), "
                               "(3, 'Vera', null, 'x')"));
        _Core = std::make_unique<ToolCore>(*_Connection);
        _Dialogs = std::make_unique<RecordingDialogs>();
        _Tab = std::make_unique<SqlTab>(*_Core, *_Dialogs, [] { return QStringList(); }, nullptr);
        _Tab->resize(630, 370);
        _Tab->show();
    }

    void cleanup()
    {
        _Tab.reset();
        _Core.reset();
        _Connection.reset();
        _Dir.reset();
    }

    void keyedTableIsEditedInsertedAndDeleted()
    {
        Open(People);
        QCOMPARE(Result().rowCount(), 3);
        for (const NavigatorButton button : {Insert, Delete, Edit})
            QVERIFY(Button(button)->isEnabled());
        QVERIFY(!Button(Post)->isEnabled());
        QVERIFY(!Button(Cancel)->isEnabled());
        QVERIFY(!Button(Edit)->toolTip().contains(QStringLiteral("только для просмотра")));
        // A computed field is shown but cannot be typed into.
        QVERIFY(!(Result().flags(Result().index(0, 3)) & Qt::ItemIsEditable));
        QVERIFY(Result().flags(Result().index(0, 1)) & Qt::ItemIsEditable);

        // Edit: only the typed fields are written, the key found as it was read.
        Type(1, 1, QStringLiteral("Борис"));
        QCOMPARE(Result().headerData(1, Qt::Vertical).toString(), QStringLiteral("2 ✎"));
        QVERIFY(Button(Post)->isEnabled());
        QVERIFY(!Button(Edit)->isEnabled());
        Button(Post)->trigger();
        QCOMPARE(Scalar(QStringLiteral("select name from people where id = 2")), QStringLiteral("Борис"));
        QCOMPARE(Scalar(QStringLiteral("select note from people where id = 2")), QString());
        QCOMPARE(Cell(1, 1), QStringLiteral("Борис"));
        QCOMPARE(Result().headerData(1, Qt::Vertical).toString(), QStringLiteral("2"));
        QVERIFY(!Button(Post)->isEnabled());

        // Binary data in its hexadecimal form; the key itself changed.
        Type(0, 2, QStringLiteral("0x0102ff"));
        Type(0, 0, QStringLiteral("7"));
        Button(Post)->trigger();
        QCOMPARE(Scalar(QStringLiteral("select hex(photo) from people where id = 7")), QStringLiteral("0102FF"));
        QCOMPARE(Scalar(QStringLiteral("select count(*) from people where id = 1")), QStringLiteral("0"));
        QCOMPARE(Cell(0, 2), QStringLiteral("0x0102ff"));

        // Insert, posted by moving to another record as the grid does.
        _Tab->ListLRecord->setCurrentIndex(Result().index(2, 1));
        Button(Insert)->trigger();
        QCOMPARE(Result().rowCount(), 4);
        QCOMPARE(_Tab->ListLRecord->currentIndex().row(), 2);
        QCOMPARE(Result().headerData(2, Qt::Vertical).toString(), QStringLiteral("*"));
        Type(2, 0, QStringLiteral("10"));
        _Tab->ListLRecord->FinishEditing(true);
        Type(2, 1, QStringLiteral("Новый"));
        _Tab->ListLRecord->FinishEditing(true);
        _Tab->ListLRecord->setCurrentIndex(Result().index(0, 1));
        QVERIFY(!Result().Pending());
        QCOMPARE(Scalar(QStringLiteral("select name from people where id = 10")), QStringLiteral("Новый"));
        QCOMPARE(Scalar(QStringLiteral("select photo from people where id = 10")), QStringLiteral("NULL"));

        // Cancel puts the record back and writes nothing.
        Type(3, 1, QStringLiteral("gone"));
        Button(Cancel)->trigger();
        QCOMPARE(Cell(3, 1), QStringLiteral("Vera"));
        QCOMPARE(Scalar(QStringLiteral("select name from people where id = 3")), QStringLiteral("Vera"));

        // The grid's keys: Insert adds a record, Escape puts it back.
        _Tab->ListLRecord->setFocus();
        QTest::keyClick(_Tab->ListLRecord, Qt::Key_Insert);
        QCOMPARE(Result().rowCount(), 5);
        _Tab->ListLRecord->FinishEditing(false);
        QTest::keyClick(_Tab->ListLRecord, Qt::Key_Escape);
        QCOMPARE(Result().rowCount(), 4);
        QVERIFY(!Result().Pending());

        // Delete asks first (Ctrl+Delete as well); No keeps the record.
        _Tab->ListLRecord->setCurrentIndex(Result().index(1, 0));
        _Dialogs->SetNextAnswer(MessageResult::No);
        QTest::keyClick(_Tab->ListLRecord, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(LastMessage(), QStringLiteral("Удалить запись?"));
        QCOMPARE(Result().rowCount(), 4);
        _Dialogs->SetNextAnswer(MessageResult::Yes);
        Button(Delete)->trigger();
        QCOMPARE(Result().rowCount(), 3);
        QCOMPARE(Scalar(QStringLiteral("select count(*) from people where id = 2")), QStringLiteral("0"));
        QCOMPARE(Scalar(QStringLiteral("select count(*) from people")), QStringLiteral("3"));
        QCOMPARE(_Dialogs->Messages.size(), size_t(2));
    }

    void aPostThatFindsNoRecordIsUndone()
    {
        Open(People);
        Execute(QStringLiteral("delete from people where id = 2"));
        Type(1, 1, QStringLiteral("changed"));
        Button(Post)->trigger();
        QCOMPARE(LastMessage(),
                 QStringLiteral("Запись не найдена: её изменили или удалили после чтения. Изменение отменено."));
        QCOMPARE(Cell(1, 1), QStringLiteral("Boris"));
        QVERIFY(!Result().Pending());
        QVERIFY(!Button(Post)->isEnabled());
    }

    void aPostThatWouldChangeSeveralRecordsIsRolledBack()
    {
        // SQLite lets a text primary key hold NULL more than once: the key no longer finds one record.
        Execute(QStringLiteral("create table codes (code text primary key, title text)"));
        Execute(QStringLiteral("insert into codes values (null, 'a'), (null, 'b'), ('x', 'c')"));
        Open(QStringLiteral("select code, title from codes order by title"));
        Type(0, 1, QStringLiteral("z"));
        Button(Post)->trigger();
        QCOMPARE(LastMessage(), QStringLiteral("Изменение затронуло бы 2 записи вместо одной и отменено."));
        QCOMPARE(Scalar(QStringLiteral("select group_concat(title) from codes")), QStringLiteral("a,b,c"));
        QCOMPARE(Cell(0, 1), QStringLiteral("a"));
        // Deleting by such a key is refused the same way.
        _Dialogs->SetNextAnswer(MessageResult::Yes);
        Button(Delete)->trigger();
        QCOMPARE(LastMessage(), QStringLiteral("Изменение затронуло бы 2 записи вместо одной и отменено."));
        QCOMPARE(Scalar(QStringLiteral("select count(*) from codes")), QStringLiteral("3"));
        QCOMPARE(Result().rowCount(), 3);
    }

    void aFailedPostKeepsTheRecordForCorrection()
    {
        Open(People);
        // A value the server refuses: the error is shown and the record stays as typed.
        Button(Insert)->trigger();
        Type(0, 0, QStringLiteral("3"));
        Type(0, 1, QStringLiteral("Twin"));
        Button(Post)->trigger();
        QVERIFY2(LastMessage().contains(QStringLiteral("UNIQUE"), Qt::CaseInsensitive), qPrintable(LastMessage()));
        QVERIFY(Result().Pending());
        QCOMPARE(Cell(0, 1), QStringLiteral("Twin"));
        // Not binary data: refused before anything is sent.
        Type(0, 0, QStringLiteral("4"));
        Type(0, 2, QStringLiteral("0xZZ"));
        Button(Post)->trigger();
        QCOMPARE(LastMessage(), QStringLiteral("Значение \"0xZZ\" не является двоичным: нужны 0x и шестнадцатеричные цифры."));
        QVERIFY(Result().Pending());
        Button(Cancel)->trigger();
        QCOMPARE(Result().rowCount(), 3);
        QCOMPARE(Scalar(QStringLiteral("select count(*) from people")), QStringLiteral("3"));
    }

    void anotherPendingRecordIsPostedFirst()
    {
        Open(People);
        // An inserted record above the one edited next: written first, and the edit reaches its own record.
        _Tab->Console().StartInsert(0);
        Result().SetValue(0, 0, QStringLiteral("20"));
        Result().SetValue(0, 1, QStringLiteral("first"));
        QVERIFY(!Result().setData(Result().index(2, 1), QStringLiteral("typed elsewhere")));
        _Tab->Console().StartEdit(2);
        Result().SetValue(2, 1, QStringLiteral("Boris II"));
        _Tab->Console().Post();
        QCOMPARE(Scalar(QStringLiteral("select name from people where id = 20")), QStringLiteral("first"));
        QCOMPARE(Scalar(QStringLiteral("select name from people where id = 2")), QStringLiteral("Boris II"));
        // The same before a delete: the deleted record is the one asked for.
        _Tab->Console().StartInsert(0);
        Result().SetValue(0, 0, QStringLiteral("21"));
        Result().SetValue(0, 1, QStringLiteral("second"));
        _Tab->Console().DeleteRecord(4);
        QCOMPARE(Scalar(QStringLiteral("select group_concat(id) from (select id from people order by id)")),
                 QStringLiteral("1,2,20,21"));
        QCOMPARE(Result().rowCount(), 4);
        QVERIFY(_Dialogs->Messages.empty());
    }

    void otherResultsAreReadOnlyAndSayWhy_data()
    {
        QTest::addColumn<QString>("Sql");
        QTest::addColumn<QString>("Reason");
        QTest::newRow("join") << QStringLiteral("select p.id, l.line from people p join log l on l.id = p.id")
                              << QStringLiteral("его поля взяты из нескольких таблиц (\"people\", \"log\")");
        QTest::newRow("no key") << QStringLiteral("select id, line from log")
                                << QStringLiteral("у таблицы \"log\" нет первичного ключа");
        QTest::newRow("key left out") << QStringLiteral("select name from people")
                                      << QStringLiteral("в нём нет поля \"id\" первичного ключа таблицы \"people\"");
        QTest::newRow("computed") << QStringLiteral("select count(*) from people")
                                  << QStringLiteral("неизвестно, из какой таблицы взяты его поля");
    }

    void otherResultsAreReadOnlyAndSayWhy()
    {
        QFETCH(QString, Sql);
        QFETCH(QString, Reason);
        Execute(QStringLiteral("create table log (id integer, line text)"));
        Execute(QStringLiteral("insert into log values (1, 'started')"));
        Open(Sql);
        QVERIFY2(_Dialogs->Messages.empty(), qPrintable(LastMessage()));
        for (const NavigatorButton button : {Insert, Delete, Edit, Post, Cancel}) {
            QVERIFY(!Button(button)->isEnabled());
            QVERIFY2(Button(button)->toolTip().endsWith(QStringLiteral(". Результат открыт только для просмотра: ") + Reason),
                     qPrintable(Button(button)->toolTip()));
        }
        QVERIFY(!(Result().flags(Result().index(0, 0)) & Qt::ItemIsEditable));
        QVERIFY(!Result().setData(Result().index(0, 0), QStringLiteral("9")));
        QVERIFY(!Result().Pending());
    }
};

QTEST_MAIN(SqlTabEditingTest)
#include "SqlTabEditingTest.moc"
