#pragma once

#include <QSqlDatabase>
#include <QString>

namespace quorvel {

// One named Qt SQL connection to an SQLite file, removed from Qt's list when this ends. Used only on the
// thread that made it.
class SqlConnection {
public:
    SqlConnection(const QString& path, const QString& options);
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    QSqlDatabase Database() const { return QSqlDatabase::database(name_, false); }
    const QString& Name() const { return name_; }

private:
    QString name_;
};

}  // namespace quorvel
