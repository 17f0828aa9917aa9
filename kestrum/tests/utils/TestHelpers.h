#pragma once

// Small helpers the utilities' tests share.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

namespace utilstest {

// A Russian text of the source, which is UTF-8.
inline QString Q(const char* Text)
{
    return QString::fromUtf8(Text);
}

// Writes a file whole, making its folder first.
inline void WriteFile(const QString& Name, const QByteArray& Data = QByteArray())
{
    QDir().mkpath(QFileInfo(Name).absolutePath());
    QFile file(Name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << Name.toStdString();
    ASSERT_EQ(file.write(Data), Data.size()) << Name.toStdString();
}

}  // namespace utilstest
